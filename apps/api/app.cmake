# The router function `app`: the service's own routes, the other subsystems' routers and the layers.
add_library(pz_api_app STATIC ${CMAKE_CURRENT_LIST_DIR}/app.cpp)
target_link_libraries(pz_api_app PUBLIC pz_api_http pz_api_limits pz_api_jobs_response pz_api_security_headers
                                        pz_api_transcription pz_api_language)

pz_test(api_app_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_test.cpp LIBS pz_api_app)
