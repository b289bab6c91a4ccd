# Fails, removing FILE, when FILE is larger than LIMIT bytes:
#   cmake -DFILE=path -DLIMIT=bytes -P size_limit.cmake
file(SIZE ${FILE} size)
if(size GREATER LIMIT)
  file(REMOVE ${FILE})
  message(FATAL_ERROR "${FILE} is ${size} bytes, more than the ${LIMIT} it may take")
endif()
