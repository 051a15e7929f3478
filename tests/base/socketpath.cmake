# Where sockets go when the folder asked for is too deep, and which existing
# fallback folders are refused.
tv_add_test(tst_socketpath SOURCES tst_socketpath.cpp LIBS base Qt6::Network)
