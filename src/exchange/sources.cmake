velkaro_core(TextExchange.cpp CsvFile.cpp CsvExchange.cpp CsvImport.cpp CsvPreviewMask.cpp KeepassEntry.cpp KeepassXml.cpp
             RepeatedRows.cpp)
velkaro_ui(CsvFlow.cpp CsvMappingWindow.cpp ExchangeFlow.cpp)
