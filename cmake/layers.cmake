# The layer table: pg_layer() makes one static library of a layer's folders of src/ and records
# which folders its files may include; pg_layer_check() adds the build step that holds every
# file of src/ to that table (check_layers.cmake).

# pg_layer(NAME FOLDERS dir... [LAYERS lower layer...] [LIBS library...] [EXCLUDE file...])
#   LAYERS are the layers directly below it that it uses; LIBS are third-party libraries. A layer
#   whose closure has no LIBS is pure: its files include only the C++ standard library.
function(pg_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 L "" "" "FOLDERS;LAYERS;LIBS;EXCLUDE")
  set(sources)
  foreach(dir IN LISTS L_FOLDERS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(file IN LISTS L_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/src/${file})
  endforeach()
  add_library(${name} STATIC ${sources})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${PG_UNITY} UNITY_BUILD_BATCH_SIZE 16)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${L_LAYERS} ${L_LIBS})

  set(allowed ${L_FOLDERS})
  set(pure TRUE)
  if(L_LIBS)
    set(pure FALSE)
  endif()
  foreach(lower IN LISTS L_LAYERS)
    get_property(lower_allowed GLOBAL PROPERTY PG_LAYER_ALLOWED_${lower})
    get_property(lower_pure GLOBAL PROPERTY PG_LAYER_PURE_${lower})
    if(NOT lower_allowed)
      message(FATAL_ERROR "pg_layer(${name}): ${lower} is not a layer defined before it")
    endif()
    list(APPEND allowed ${lower_allowed})
    if(NOT lower_pure)
      set(pure FALSE)
    endif()
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set_property(GLOBAL PROPERTY PG_LAYER_ALLOWED_${name} ${allowed})
  set_property(GLOBAL PROPERTY PG_LAYER_PURE_${name} ${pure})
  foreach(dir IN LISTS L_FOLDERS)
    string(REPLACE ";" "," allowed_text "${allowed}")
    set_property(GLOBAL APPEND PROPERTY PG_LAYER_TABLE "${dir}|${name}|${allowed_text}|${pure}")
  endforeach()
endfunction()

# The check runs before any layer compiles, and again whenever a file of src/ changes.
function(pg_layer_check)
  get_property(table GLOBAL PROPERTY PG_LAYER_TABLE)
  string(REPLACE ";" "\n" table_text "${table}")
  set(table_file ${CMAKE_BINARY_DIR}/layers.txt)
  file(WRITE ${table_file} "${table_text}\n")
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.h ${CMAKE_SOURCE_DIR}/src/*.cpp)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/layers.checked
    COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR}/src -DTABLE=${table_file} -P ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/layers.checked
    DEPENDS ${files} ${table_file} ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake
    COMMENT "Checking that no include runs up the layers"
    VERBATIM)
  add_custom_target(pg_layer_check ALL DEPENDS ${CMAKE_BINARY_DIR}/layers.checked)
  add_dependencies(pg_platform pg_layer_check)
endfunction()
