# Qt Core and Gui, for the tools and everything built on their libraries.
#
# Qt's Gui package looks for what its other platforms, OpenGL and Vulkan
# need (XKB, OpenGL, Vulkan's headers), none of which these tools use, and
# "Could NOT find XKB" on a plain Debian reads as a failure: its status
# lines are kept back. Warnings and errors still show, and so does all of it
# with --log-level=STATUS or lower.
if(NOT DEFINED CMAKE_MESSAGE_LOG_LEVEL)
  set(CMAKE_MESSAGE_LOG_LEVEL NOTICE)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui)
  unset(CMAKE_MESSAGE_LOG_LEVEL)
else()
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui)
endif()
