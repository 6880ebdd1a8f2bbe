# The SIP component over the packaged SIP stack (liblinphone and its toolbox library, whose
# list helpers the component uses).
find_library(RILO_LINPHONE_LIBRARY linphone REQUIRED)
find_library(RILO_BCTOOLBOX_LIBRARY bctoolbox REQUIRED)
add_library(rilo_callagent_linphone STATIC linphone_sip_component.cpp linphone_sip_component.h)
target_link_libraries(rilo_callagent_linphone
  PUBLIC rilo_callagent Qt6::Core
  PRIVATE ${RILO_LINPHONE_LIBRARY} ${RILO_BCTOOLBOX_LIBRARY})
rilo_warnings(rilo_callagent_linphone)
