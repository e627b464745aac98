velkaro_core(
)
velkaro_ui(
)
velkaro_core(EdgeAutoHide.cpp)
velkaro_ui(EdgeAutoHider.cpp)
