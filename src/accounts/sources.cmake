velkaro_core(
)
velkaro_ui(
)
