# The compiler's treatment of temporaries inside co_await expressions, at the
# program's optimisation level.
tv_add_test(tst_coawait_temporary SOURCES tst_coawait_temporary.cpp LIBS base QCoro6::Core)
target_compile_options(tst_coawait_temporary PRIVATE -O2)
