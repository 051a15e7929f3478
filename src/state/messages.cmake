# The user-message helpers read their texts from the message tables.
target_link_libraries(state PUBLIC l10n)
