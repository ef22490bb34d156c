# The transcription pipeline: opening and recovery, the recognition worker, history deletion, the
# process-wide entry and the job routes.
add_library(pz_api_jobs_pipeline STATIC
  ${CMAKE_CURRENT_LIST_DIR}/runtime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/routes.cpp
)
target_link_libraries(pz_api_jobs_pipeline PUBLIC pz_api_jobs_store pz_api_recordings pz_api_limits pz_api_http
                                                  pz_api_jobs_response pz_api_desktop_settings_layout pz_api_providers
                                                  pz_api_latency)

pz_test(api_jobs_pipeline_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/runtime_test.cpp LIBS pz_api_jobs_pipeline)
pz_test(api_jobs_history_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/history_test.cpp LIBS pz_api_jobs_pipeline)
pz_test(api_jobs_routes_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/routes_test.cpp LIBS pz_api_jobs_pipeline)
pz_bench(jobs_pipeline_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/pipeline_bench.cpp LIBS pz_api_jobs_pipeline pz_testing)

# The application router serves the job routes; it is defined after the module fragments.
cmake_language(DEFER CALL pz_link_jobs_pipeline_into_app)
function(pz_link_jobs_pipeline_into_app)
  if(TARGET pz_api_app)
    target_link_libraries(pz_api_app PUBLIC pz_api_jobs_pipeline)
  endif()
endfunction()
