add_library(pz_api_desktop_settings_layout STATIC ${CMAKE_CURRENT_LIST_DIR}/layout.cpp)
target_link_libraries(pz_api_desktop_settings_layout PUBLIC pz_api_transcription)

pz_test(api_desktop_settings_layout_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/layout_test.cpp
        LIBS pz_api_desktop_settings_layout)
