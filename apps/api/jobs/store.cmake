# The job store: job files, index, transitions and change feed.
add_library(pz_api_jobs_store STATIC ${CMAKE_CURRENT_LIST_DIR}/disk.cpp)
target_link_libraries(pz_api_jobs_store PUBLIC pz_api_private_files pz_api_account_sync pz_api_local_stt)

pz_test(api_jobs_store_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/disk_test.cpp LIBS pz_api_jobs_store)
