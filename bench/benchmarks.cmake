# Each benchmark program of the project, one line each.
