# The JUCE modules are compiled once, into pelorin_juce, which every target that needs JUCE links.
# Included by each subsystem that needs it, so that a subsystem also builds when another project
# pulls it in with add_subdirectory.
include_guard(GLOBAL)

if(NOT TARGET pelorin_juce)
    find_package(JUCE CONFIG REQUIRED)
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
    find_package(ZLIB REQUIRED)

    add_library(pelorin_juce STATIC)
    target_link_libraries(pelorin_juce
        PRIVATE
            juce::juce_core
            juce::juce_events
            juce::juce_data_structures
            juce::juce_graphics
            juce::juce_gui_basics
        PUBLIC
            juce::juce_recommended_config_flags
            # Debian's JUCE is built against the system's image and compression libraries.
            PNG::PNG JPEG::JPEG ZLIB::ZLIB)
    target_compile_definitions(pelorin_juce PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_MODAL_LOOPS_PERMITTED=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1)
    # Consumers include the module headers directly; hand them the same include paths and the
    # module definitions that the library itself was compiled with.
    target_include_directories(pelorin_juce INTERFACE
        $<TARGET_PROPERTY:pelorin_juce,INCLUDE_DIRECTORIES>)
    target_compile_definitions(pelorin_juce INTERFACE
        $<TARGET_PROPERTY:pelorin_juce,COMPILE_DEFINITIONS>)
    set_target_properties(pelorin_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
endif()
