# Warning level and sanitizers for the project's own targets.
if(VELKARO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

function(velkaro_warnings target)
    if(MSVC)
        # Sources are UTF-8: their Chinese texts must reach QString unchanged.
        target_compile_options(${target} PRIVATE /W4 /permissive- /utf-8)
        if(VELKARO_WERROR)
            target_compile_options(${target} PRIVATE /WX)
        endif()
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
        if(VELKARO_WERROR)
            target_compile_options(${target} PRIVATE -Werror)
        endif()
    endif()
    # No implicit QString from raw byte strings: every text crosses the code page on purpose.
    target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
endfunction()
