velkaro_core(
    Session.cpp
)
velkaro_ui(
)
