cmake_minimum_required(VERSION 3.22)
# Fails when a source file outside the engine classes (storage/DatabaseEngine.*, SqliteEngine.*,
# PostgresEngine.*) asks which engine a library is on: what differs between the engines is asked
# of the connection's engine, so that it stays in one place per engine.
#
#   cmake -DROOT=<source folder> -P engine_branches.cmake
#
# A line counts when it calls isServer() or a driverName() (the Qt connection's engine).

if(NOT ROOT)
  message(FATAL_ERROR "give -DROOT=<source folder>")
endif()

set(engine_test "(^|[^A-Za-z0-9_])(isServer|driverName)[ \t]*\\(")
set(engine_files storage/DatabaseEngine.h storage/DatabaseEngine.cpp storage/SqliteEngine.h storage/SqliteEngine.cpp
  storage/PostgresEngine.h storage/PostgresEngine.cpp)

set(found 0)
set(folders app base bench cli content courseware import library shell storage thumbnails users)
set(patterns "")
foreach(folder IN LISTS folders)
  list(APPEND patterns "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.h")
endforeach()
file(GLOB_RECURSE sources RELATIVE "${ROOT}" ${patterns})
if(NOT sources)
  message(FATAL_ERROR "no source file under ${ROOT}: the check reads the wrong folder")
endif()
foreach(source IN LISTS sources)
  if(source IN_LIST engine_files)
    continue()
  endif()
  file(STRINGS "${ROOT}/${source}" lines)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "//.*$" "" code "${line}")
    if(code MATCHES "${engine_test}")
      string(STRIP "${code}" shown)
      message("${source}: an engine test outside the engine classes: ${shown}")
      math(EXPR found "${found} + 1")
    endif()
  endforeach()
endforeach()

if(found GREATER 0)
  message(FATAL_ERROR "${found} engine tests outside the engine classes")
endif()
