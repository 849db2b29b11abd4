# Shared helpers for the folder libraries and the tests.

# Qt headers that nearly every source includes, compiled once per library. Only without unity
# builds: a combined unit parses them once anyway, and the header costs more than it saves.
set(KORIMBEL_PCH_HEADERS
  <QObject> <QString> <QList> <QHash> <QVariant> <QJsonObject> <QJsonArray> <QJsonValue>
  <QUrl> <QDateTime> <optional> <vector> <functional>)

# Test builds link some ten executables against the folder libraries: shared libraries keep those
# (sanitizer) links small. The application build links them statically into one executable.
if(KORIMBEL_BUILD_TESTS)
  set(KORIMBEL_LIBRARY_TYPE SHARED)
else()
  set(KORIMBEL_LIBRARY_TYPE STATIC)
endif()

# korimbel_library(NAME DIR dir [RECURSE] [EXCLUDE file...] [LIBS lib...])
# Every .cpp/.h in the folder belongs to the library, so adding a class needs no CMake edit.
# A QObject's .cpp ends with `#include "moc_<Name>.cpp"`: its moc output then compiles in the unit
# that has parsed its headers already, instead of in one more unit per library that parses them all
# again (a tenth of the build).
function(korimbel_library name)
  cmake_parse_arguments(K "RECURSE" "DIR" "EXCLUDE;SOURCES;LIBS" ${ARGN})
  if(K_SOURCES)
    set(files ${K_SOURCES})
  elseif(K_RECURSE)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${K_DIR}/*.cpp ${K_DIR}/*.h)
  else()
    file(GLOB files CONFIGURE_DEPENDS ${K_DIR}/*.cpp ${K_DIR}/*.h)
  endif()
  foreach(ex ${K_EXCLUDE})
    list(FILTER files EXCLUDE REGEX "/${ex}$")
  endforeach()
  list(FILTER files INCLUDE REGEX "\\.cpp$|\\.h$")
  if(NOT files)
    # A folder whose classes are still to come: nothing to compile until its first file lands.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${K_LIBS})
    return()
  endif()
  if(NOT files MATCHES "\\.cpp")
    # Headers only: the library still compiles what moc makes of them.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "namespace {}\n")
    set_source_files_properties(${stub} PROPERTIES SKIP_AUTOMOC ON)
    list(APPEND files ${stub})
  endif()
  add_library(${name} ${KORIMBEL_LIBRARY_TYPE} ${files})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${K_LIBS})
  if(NOT CMAKE_UNITY_BUILD)
    target_precompile_headers(${name} PRIVATE ${KORIMBEL_PCH_HEADERS})
  endif()
endfunction()

# korimbel_tests(DIR dir LIBS lib... [LABEL label] [ENV var=value...])
# Every tst_*.cpp in the folder is one CTest test named after the file (tst_foo.cpp → "foo"); all
# of them build into one executable, test_<folder>, that runs the test its first argument names
# (support/TestMain.h). Adding a test file needs no CMake edit.
function(korimbel_tests)
  cmake_parse_arguments(K "" "DIR;LABEL" "LIBS;ENV" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${K_DIR}/tst_*.cpp)
  if(NOT tests)
    return()
  endif()
  string(REPLACE "/" "_" folder ${K_DIR})
  set(target test_${folder})
  add_executable(${target} ${tests})
  target_link_libraries(${target} PRIVATE korimbel_testmain korimbel_testsupport Qt6::Test ${K_LIBS})
  # Test code is built as optimised as the code it tests (scripts/test: -Og), never forced down to
  # -O0: a tenth more compile time, faster runs under the sanitizers, and above all GCC checks some
  # things only when optimising (a Q_DECLARE_METATYPE after a use of its type in the same combined
  # unit), which every optimised build with the tests must pass.
  # Stand-in engines the tests start make new lock verifiers at libsodium's least limits, so that a
  # lock takes milliseconds; the tests of the limits themselves ask for the real ones.
  # The link sends no request again after a lost answer (EngineClient::resendBound): a test of a
  # failed transfer fails at once, as it scripts it; the tests of the resends ask for them.
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    string(REGEX REPLACE "^tst_" "" short ${name})
    add_test(NAME ${short} COMMAND ${target} ${short})
    set_tests_properties(${short} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KORIMBEL_BIN_DIR=${CMAKE_BINARY_DIR}/bin;KORIMBEL_SOURCE_DIR=${PROJECT_SOURCE_DIR};KORIMBEL_STANDIN_FAST_LOCKS=1;KORIMBEL_ENGINE_RESEND_MS=0;${K_ENV}"
      TIMEOUT 300
      LABELS "${K_LABEL}")
  endforeach()
endfunction()
