# The counts of rexhost's training run (CMakeLists.txt), between the counted
# copy's objects and rexhost_core's. g++ leaves the counts of OBJ.o in OBJ.gcda
# beside it, and reads those of an object it compiles from the same place.
#   cmake -DSTEP=clear|copy -DTRAIN_OBJECTS=A.o|B.o... -DCORE_OBJECTS=A.o|B.o... -P pgo_profile.cmake
# clear: removes the counts of an earlier run (the next run would add to them).
# copy:  gives each object of rexhost_core the counts of the object of the
#        same source; an object whose source the training never loaded gets
#        none (and what it had before goes).
string(REPLACE "|" ";" train "${TRAIN_OBJECTS}")
string(REPLACE "|" ";" core "${CORE_OBJECTS}")
if(NOT train OR NOT core)
  message(FATAL_ERROR "pgo_profile.cmake: TRAIN_OBJECTS and CORE_OBJECTS are needed")
endif()
if(STEP STREQUAL "clear")
  foreach(object IN LISTS train)
    string(REGEX REPLACE "\\.o(bj)?$" ".gcda" counts "${object}")
    file(REMOVE "${counts}")
  endforeach()
elseif(STEP STREQUAL "copy")
  foreach(object IN LISTS train)
    get_filename_component(name "${object}" NAME)
    string(REGEX REPLACE "\\.o(bj)?$" ".gcda" counts "${object}")
    set(from_${name} "${counts}")
  endforeach()
  set(copied 0)
  foreach(object IN LISTS core)
    get_filename_component(name "${object}" NAME)
    string(REGEX REPLACE "\\.o(bj)?$" ".gcda" counts "${object}")
    if(DEFINED from_${name} AND EXISTS "${from_${name}}")
      file(COPY_FILE "${from_${name}}" "${counts}" ONLY_IF_DIFFERENT)
      math(EXPR copied "${copied} + 1")
    else()
      file(REMOVE "${counts}")
    endif()
  endforeach()
  if(copied EQUAL 0)
    message(FATAL_ERROR "pgo_profile.cmake: the training run left no counts")
  endif()
else()
  message(FATAL_ERROR "pgo_profile.cmake: STEP is clear or copy")
endif()
