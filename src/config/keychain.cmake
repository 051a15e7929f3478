# The protected secret store (QtKeychain) and the coroutines its asynchronous
# jobs are awaited with.
find_package(Qt6Keychain REQUIRED)
find_package(QCoro6 REQUIRED COMPONENTS Core)
target_link_libraries(config PUBLIC Qt6Keychain::Qt6Keychain QCoro6::Core)
