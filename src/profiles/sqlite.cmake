# The database: SQLite's C API behind our own wrapper, and the worker thread
# that runs its statements (QtConcurrent on a private pool).
find_package(SQLite3 REQUIRED)
target_link_libraries(profiles PUBLIC SQLite::SQLite3 Qt6::Concurrent)
