# The images, icons and credits built into the program (resources.qrc).
# Their objects are linked into everything that links the target, so a
# static library keeps them without Q_INIT_RESOURCE. One .qrc rather than
# one qt_add_resources call per folder: the German credits must sit in the
# same resource tree as the English ones for QResource to choose by locale.
function(ostrel_add_resources target)
  qt_add_resources(sources ${PROJECT_SOURCE_DIR}/resources/resources.qrc)
  add_library(${target}_resources OBJECT ${sources})
  target_link_libraries(${target}_resources PRIVATE Qt6::Core)
  set_target_properties(${target}_resources PROPERTIES AUTOMOC OFF AUTOUIC OFF)
  target_link_libraries(${target} INTERFACE $<TARGET_OBJECTS:${target}_resources>)
  add_dependencies(${target} ${target}_resources)
endfunction()
