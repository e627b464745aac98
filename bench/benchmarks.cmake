# Each benchmark program of the project, one line each.
velkaro_bench(BenchEntryTable.cpp)
velkaro_bench(BenchCategorySort.cpp)
velkaro_bench(BenchCodepage.cpp)
