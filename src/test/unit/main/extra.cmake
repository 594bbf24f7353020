# The black-box tests run the server program itself.
add_dependencies(${target} corvex)
