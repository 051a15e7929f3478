# The conversion of older stored data runs in a QtConcurrent worker.
target_link_libraries(config PUBLIC Qt6::Concurrent)
