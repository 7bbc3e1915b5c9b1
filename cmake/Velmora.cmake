# velmora_library(<name> SOURCES <files...> [PUBLIC_LIBS <libs...>] [PRIVATE_LIBS <libs...>])
# One static library per folder; includes are rooted at the top of the tree so that
# every header is named by its folder ("link/Command.h").
function(velmora_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# How long one test case may take: a ThreadSanitizer build runs several times slower.
if(NOT DEFINED VELMORA_TEST_TIMEOUT)
  set(VELMORA_TEST_TIMEOUT 120)
endif()

# velmora_test(<name> SOURCES <files...> LIBS <libs...>)
# One GoogleTest executable per folder; each test case becomes a CTest test.
function(velmora_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE velmora_testmain ${ARG_LIBS} GTest::gtest GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${VELMORA_TEST_TIMEOUT})
endfunction()

# Links `library` into every program and test defined in `dir` and the folders below it, and
# exports the programs' own symbols, so that the shared libraries they load bind to the
# definitions `library` puts in front of theirs (the ThreadSanitizer build's annotations of
# Qt, tools/sanitizers/QtSyncForThreadSanitizer.cpp).
function(velmora_link_into_programs dir library)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_libraries(${target} PRIVATE ${library})
      target_link_options(${target} PRIVATE -rdynamic)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    velmora_link_into_programs(${subdir} ${library})
  endforeach()
endfunction()
