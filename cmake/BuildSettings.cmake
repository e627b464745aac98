# Build settings: fixed when the program is built, turned into one generated header.
set(VELKARO_ACCOUNT_STORE_PASSWORD "tsorqulefdx5836" CACHE STRING "Password of the account store DL.edb")
set(VELKARO_ENTRY_STORE_PASSWORD_SUFFIX "pextorvidal4958" CACHE STRING "Suffix of every entry store's password")
set(VELKARO_SHARE_LINK "" CACHE STRING "Cloud-drive share link with new versions (http or https; empty: none)")
set(VELKARO_SHARE_ACCESS_CODE "q7dz" CACHE STRING "Access code of the cloud-drive share")
set(VELKARO_COUNTER_HOST "" CACHE STRING "Hit-counter host[:port] (empty: no usage figures are fetched)")
set(VELKARO_PROBE_PAGE "" CACHE STRING "Address of the page that tests the Internet connection (empty: offline)")
set(VELKARO_NETWORK_TIMEOUT_MS "3000" CACHE STRING "Time-out of the probe and counter requests, in ms")
set(VELKARO_KDF_OPSLIMIT "2" CACHE STRING "Argon2id passes for login passwords")
set(VELKARO_KDF_MEMLIMIT_KIB "393216" CACHE STRING "Argon2id memory for login passwords, in KiB")
set(VELKARO_KDF_LANES "4" CACHE STRING "Argon2id lanes for login passwords, each derived on a thread of its own")
set(VELKARO_CLIPBOARD_CLEAR_MS "20000" CACHE STRING "Delay before a copied password is cleared from the clipboard, in ms")
set(VELKARO_WINDOW_EFFECT_MS "250" CACHE STRING "Duration of the window opening and closing effects, in ms")

# A store accepts costs up to a few times the build setting; outside these limits that bound would not
# hold (Argon2id's own minimum, or more memory than a login should ever take), and accounts registered by
# such a build could not log in.
set(VELKARO_KDF_OPSLIMIT_MIN 1)
set(VELKARO_KDF_OPSLIMIT_MAX 64)
set(VELKARO_KDF_MEMLIMIT_KIB_MIN 8)
set(VELKARO_KDF_MEMLIMIT_KIB_MAX 1048576)
set(VELKARO_KDF_LANES_MIN 1)
set(VELKARO_KDF_LANES_MAX 64)
foreach(setting OPSLIMIT MEMLIMIT_KIB LANES)
    set(value "${VELKARO_KDF_${setting}}")
    if(NOT value MATCHES "^[0-9]+$" OR value LESS VELKARO_KDF_${setting}_MIN OR value GREATER VELKARO_KDF_${setting}_MAX)
        message(FATAL_ERROR "VELKARO_KDF_${setting}=${value} is outside ${VELKARO_KDF_${setting}_MIN}..${VELKARO_KDF_${setting}_MAX}")
    endif()
endforeach()
# Argon2id needs 8 KiB of memory for each lane.
math(EXPR kdf_lane_memory "8 * ${VELKARO_KDF_LANES}")
if(VELKARO_KDF_MEMLIMIT_KIB LESS kdf_lane_memory)
    message(FATAL_ERROR "VELKARO_KDF_MEMLIMIT_KIB=${VELKARO_KDF_MEMLIMIT_KIB} is less than 8 KiB for each of the ${VELKARO_KDF_LANES} lanes")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in ${CMAKE_BINARY_DIR}/generated/BuildSettings.h @ONLY)
