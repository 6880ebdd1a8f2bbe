# The control and the real SIP component, against a real registrar and far end of the rig.
rilo_test(callagent_peer_test PEER real_component_peer_test.cpp real_component_interface_peer_test.cpp)
target_link_libraries(callagent_peer_test PRIVATE rilo_callagent rilo_callagent_linphone Qt6::Core)
