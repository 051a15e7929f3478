# Worker threads for long core lines and the groups computation; the message
# texts of the HTTP service's failures.
target_link_libraries(core PUBLIC Qt6::Concurrent l10n)
