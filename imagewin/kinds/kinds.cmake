# The picture kinds' handlers, one file each (the kinds' list is kindlist.h).
set(QM_KIND_SOURCES)
foreach(kind star chroma double intra wave inter planet quil ronchi foucault)
  list(APPEND QM_KIND_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${kind}.cpp)
endforeach()
# What the Ronchi and Foucault kinds share.
list(APPEND QM_KIND_SOURCES ${CMAKE_CURRENT_LIST_DIR}/knifepicture.cpp)
