# Each benchmark program of the project, one line each.
velkaro_bench(BenchEntryTable.cpp)
velkaro_bench(BenchExchangeSearch.cpp)
velkaro_bench(BenchLogin.cpp)
velkaro_bench(BenchCategorySort.cpp)
velkaro_bench(BenchCodepage.cpp)
velkaro_bench(BenchRecordStore.cpp)
velkaro_bench(BenchPasswordHealth.cpp)
velkaro_bench(BenchCsvFile.cpp)
