# Helpers every subsystem uses to declare its tests and fuzz targets.

if(Q7VC_TESTS)
    enable_testing()
    find_package(GTest REQUIRED)
endif()

# Sanitizer settings for every test process and for the programs the
# end-to-end tests start (they inherit the environment).
set(Q7VC_TEST_ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp:print_suppressions=0"
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# q7vc_add_test(NAME n SOURCES s... [LIBS l...] [LABELS l...]
#               [RESOURCE_LOCK r...] [TIMEOUT seconds])
# One GoogleTest executable registered as one ctest test. Tests find the
# programs under test through Q7VC_BIN_DIR.
function(q7vc_add_test)
    if(NOT Q7VC_TESTS)
        return()
    endif()
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;RESOURCE_LOCK" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
    target_compile_definitions(${T_NAME} PRIVATE
        Q7VC_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
        Q7VC_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${Q7VC_TEST_ENVIRONMENT}")
    if(T_LABELS)
        set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
    endif()
    if(T_RESOURCE_LOCK)
        set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
    endif()
    if(T_TIMEOUT)
        set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
    endif()
endfunction()

# q7vc_add_fuzz_target(NAME n SOURCES s... [LIBS l...] [QT_JSON])
# The source defines LLVMFuzzerTestOneInput. With Q7VC_FUZZ the target is a
# libFuzzer binary; in the normal build it is linked with a small driver that
# replays the committed corpus in fuzz/corpus/<n>/ as a regression test.
# QT_JSON: the target parses JSON through Qt, whose leak suppression needs
# the slow unwinder (fuzz/qt_json_sanitizer_options.cpp).
function(q7vc_add_fuzz_target)
    cmake_parse_arguments(F "QT_JSON" "NAME" "SOURCES;LIBS" ${ARGN})
    set(corpus ${PROJECT_SOURCE_DIR}/fuzz/corpus/${F_NAME})
    if(F_QT_JSON)
        list(APPEND F_SOURCES ${PROJECT_SOURCE_DIR}/fuzz/qt_json_sanitizer_options.cpp)
    endif()
    if(Q7VC_FUZZ)
        add_executable(${F_NAME} ${F_SOURCES})
        target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
        target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
        target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
        set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    elseif(Q7VC_TESTS)
        add_executable(${F_NAME}_corpus ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/corpus_driver.cpp)
        target_link_libraries(${F_NAME}_corpus PRIVATE ${F_LIBS})
        set_target_properties(${F_NAME}_corpus PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
        add_test(NAME ${F_NAME}_corpus COMMAND ${F_NAME}_corpus ${corpus})
        set_tests_properties(${F_NAME}_corpus PROPERTIES
            ENVIRONMENT "${Q7VC_TEST_ENVIRONMENT}" LABELS fuzz-corpus)
    endif()
endfunction()
