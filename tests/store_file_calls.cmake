# Fails when a source file outside the store class (storage/LibraryStore.cpp) calls a raw file
# function on a path of the store, the trash or the quarantine: every file of the library goes
# through that class, which follows no link below the library's root.
#
#   cmake -DROOT=<source folder> -P store_file_calls.cmake
#
# A statement counts when it calls such a function (system calls, QFile, QFileInfo and QDir
# queries and changes, QSaveFile, QDirIterator) and names a store path (AppState.AttachmentPath,
# a store, stored, trash or quarantine path, the folder Attachment, a server library's marker).

if(NOT ROOT)
  message(FATAL_ERROR "give -DROOT=<source folder>")
endif()

set(raw_calls
  "::(open|openat|rename|renameat|renameat2|unlink|unlinkat|link|linkat|remove|mkdir|mkdirat|rmdir|symlink|fopen|stat|lstat|chmod|truncate|opendir)[ \t]*\\("
  "std::(rename|remove|fopen)[ \t]*\\("
  "QFile::(remove|rename|copy|link|exists)[ \t]*\\("
  "QFile[ \t]+[A-Za-z_]+[ \t]*\\("
  "QFileInfo::exists"
  "QSaveFile"
  "QDirIterator"
  "\\.(exists|isFile|isDir|isSymLink|isReadable|entryList|entryInfoList|lastModified|removeRecursively|mkpath|mkdir|rmdir|symLinkTarget|canonicalFilePath|canonicalPath)[ \t]*\\(")
string(REPLACE ";" "|" raw_call "${raw_calls}")
set(store_paths
  "AttachmentPath" "storeFolder" "storedPath" "StoreFolder" "oldStore" "sourceStore"
  "(^|[^A-Za-z_])store[ \t]*\\+" "(^|[^A-Za-z_])trash" "Trash($|[^A-Za-z_])" "[Qq]uarantine" "\"Attachment"
  "StoreMarkerName")
string(REPLACE ";" "|" store_path "${store_paths}")

set(found 0)
file(GLOB_RECURSE sources RELATIVE "${ROOT}"
  "${ROOT}/app/*.cpp" "${ROOT}/app/*.h" "${ROOT}/cli/*.cpp" "${ROOT}/cli/*.h"
  "${ROOT}/courseware/*.cpp" "${ROOT}/courseware/*.h" "${ROOT}/import/*.cpp" "${ROOT}/import/*.h"
  "${ROOT}/library/*.cpp" "${ROOT}/library/*.h" "${ROOT}/shell/*.cpp" "${ROOT}/shell/*.h"
  "${ROOT}/storage/*.cpp" "${ROOT}/storage/*.h" "${ROOT}/users/*.cpp" "${ROOT}/users/*.h"
  "${ROOT}/bench/*.cpp" "${ROOT}/bench/*.h")
foreach(source IN LISTS sources)
  if(source STREQUAL "storage/LibraryStore.cpp")
    continue()
  endif()
  # One element per statement or line: the list splits at ';' too.
  file(STRINGS "${ROOT}/${source}" statements)
  foreach(statement IN LISTS statements)
    string(REGEX REPLACE "//.*$" "" code "${statement}")
    if(code MATCHES "${raw_call}" AND code MATCHES "${store_path}")
      string(STRIP "${code}" shown)
      message("${source}: a raw file call on a store path outside LibraryStore: ${shown}")
      math(EXPR found "${found} + 1")
    endif()
  endforeach()
endforeach()

if(found GREATER 0)
  message(FATAL_ERROR "${found} raw file calls on store paths outside LibraryStore")
endif()
