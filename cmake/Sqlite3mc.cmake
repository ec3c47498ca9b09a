# SQLite3 Multiple Ciphers (FTS5 plus the page-encryption codec), built from
# the amalgamation that scripts/setup fetches and checks. Nothing else in the
# tree may link another SQLite.
set(TELIQ_SQLITE3MC_DIR "" CACHE PATH "Folder holding sqlite3.c and sqlite3.h of SQLite3 Multiple Ciphers")
if(NOT TELIQ_SQLITE3MC_DIR)
  if(DEFINED ENV{TELIQ_SQLITE3MC_DIR})
    set(TELIQ_SQLITE3MC_DIR $ENV{TELIQ_SQLITE3MC_DIR})
  else()
    if(DEFINED ENV{XDG_CACHE_HOME})
      set(_cache $ENV{XDG_CACHE_HOME})
    else()
      set(_cache $ENV{HOME}/.cache)
    endif()
    file(READ ${CMAKE_SOURCE_DIR}/scripts/sqlite3mc.version _ver)
    string(STRIP "${_ver}" _ver)
    set(TELIQ_SQLITE3MC_DIR ${_cache}/norvane-teliq/sqlite3mc-${_ver})
  endif()
endif()
if(NOT EXISTS ${TELIQ_SQLITE3MC_DIR}/sqlite3.c)
  message(FATAL_ERROR "SQLite3 Multiple Ciphers amalgamation not found in ${TELIQ_SQLITE3MC_DIR}; run scripts/setup first")
endif()

add_library(sqlite3mc STATIC ${TELIQ_SQLITE3MC_DIR}/sqlite3.c)
target_include_directories(sqlite3mc SYSTEM PUBLIC ${TELIQ_SQLITE3MC_DIR})
target_compile_definitions(sqlite3mc
  PUBLIC SQLITE_HAS_CODEC=1
  PRIVATE
    SQLITE_THREADSAFE=1
    SQLITE_ENABLE_FTS5=1
    SQLITE_ENABLE_FTS4=1
    SQLITE_DEFAULT_MEMSTATUS=0
    SQLITE_OMIT_DEPRECATED=1
    SQLITE_USE_URI=0
    SQLITE_TEMP_STORE=2
    SQLITE_USER_AUTHENTICATION=0
    SQLITE_SECURE_DELETE=1
    # The databases hold user ids, installation identifiers and tokens; new
    # files, journals included, are the user's alone.
    SQLITE_DEFAULT_FILE_PERMISSIONS=0600)
# Third-party code: always optimised, no warnings, no sanitizers (it is large
# and the tests exercise it through our own layer).
target_compile_options(sqlite3mc PRIVATE -O2 -w -g0)
target_link_libraries(sqlite3mc PUBLIC Threads::Threads ${CMAKE_DL_LIBS} m)
