# Checks that a library of src/ sees the folders it declares and no other: a header of each
# folder outside its view must not be found, and one of its own folder must be (the headers
# are only preprocessed, which is all the finding needs).
#   cmake -DCXX=... -DVIEW=<include view> -DSRC=<src dir> -DOWN=<folder> -DALL="<folders>"
#         -DSEEN="<folders>" -DWORK=<scratch dir> -P check_includes.cmake
file(MAKE_DIRECTORY ${WORK})

# try_header FOLDER RESULT: preprocesses a file that includes FOLDER's first header with the
# view alone on the include path; RESULT is true when every include was found.
function(try_header folder result)
  file(GLOB_RECURSE headers RELATIVE ${SRC} ${SRC}/${folder}/*.h)
  list(SORT headers)
  list(GET headers 0 header)
  string(REPLACE "/" "_" stem ${folder})
  set(probe ${WORK}/${stem}.cpp)
  file(WRITE ${probe} "#include \"${header}\"\n")
  execute_process(COMMAND ${CXX} -std=c++20 -E -I${VIEW} ${probe}
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  if(status EQUAL 0)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
    set(last_errors "${errors}" PARENT_SCOPE)
  endif()
  set(last_header ${header} PARENT_SCOPE)
endfunction()

try_header(${OWN} ok)
if(NOT ok)
  message(FATAL_ERROR "${OWN}: its own header ${last_header} is not found through its view:\n"
                      "${last_errors}")
endif()
set(wrong "")
foreach(folder ${ALL})
  list(FIND SEEN ${folder} at)
  if(at EQUAL -1)
    try_header(${folder} ok)
    if(ok)
      list(APPEND wrong ${last_header})
    endif()
  endif()
endforeach()
if(wrong)
  message(FATAL_ERROR "${OWN} can include what it does not declare: ${wrong}")
endif()
