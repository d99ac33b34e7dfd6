# Installs the laid sample content (TAVURI_LAID) into the folder. A folder that already
# holds content (tavri.db or tavri.mdb) keeps it: a sample tavri.db beside a user's
# tavri.mdb would hide theirs. Either way the support files the programs need are added
# where missing, and none that exists is replaced. Names match in any letter case, as a
# folder from Windows may hold KYSYMYS.WAV.
cmake_policy(VERSION 3.25)
get_filename_component(folder "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
file(MAKE_DIRECTORY "${folder}")
file(GLOB present RELATIVE "${folder}" "${folder}/*")
set(have "")
foreach(name IN LISTS present)
  string(TOLOWER "${name}" name)
  list(APPEND have "${name}")
endforeach()

set(own "")
foreach(db tavri.db tavri.mdb)
  if(db IN_LIST have)
    list(APPEND own "${db}")
  endif()
endforeach()

# file(INSTALL) adds DESTDIR itself.
set(dest "${CMAKE_INSTALL_PREFIX}")
set(added "")
foreach(support tyhjawav.wav tyhjabmp.bmp Kysymys.wav Hyva.wav)
  string(TOLOWER "${support}" key)
  if(NOT key IN_LIST have)
    file(INSTALL "${TAVURI_LAID}/${support}" DESTINATION "${dest}")
    list(APPEND added "${support}")
  endif()
endforeach()

if(own)
  list(JOIN own " ja " own)
  message(STATUS "Kansiossa ${folder} on jo sisältöä (${own}): näytesisältöä ei asennettu, mitään ei korvattu.")
else()
  # The folders go whole, as users may have added their own recordings; the tool's
  # backups of edited files stay behind.
  file(INSTALL "${TAVURI_LAID}/tavri.db" DESTINATION "${dest}")
  file(INSTALL "${TAVURI_LAID}/wav" "${TAVURI_LAID}/bmp" DESTINATION "${dest}" PATTERN "*.edited-*" EXCLUDE)
  list(PREPEND added "tavri.db" "wav/" "bmp/")
  if(NOT "tavri.ini" IN_LIST have)
    set(FOLDER "${folder}")
    include("${CMAKE_CURRENT_LIST_DIR}/sample-settings.cmake")
    list(APPEND added "tavri.ini")
  endif()
endif()
if(added)
  list(JOIN added ", " added)
  message(STATUS "Lisättiin kansioon ${folder}: ${added}")
else()
  message(STATUS "Kansiossa ${folder} oli jo kaikki tarvittavat tiedostot; mitään ei lisätty.")
endif()
