# The media server's peers-manager controller against the loopback UDP
# resolver fake, with a client-side peer punching to the server's peer.
corvane_add_qtest(NAME tst_vexoServerController_peers SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_peersController.cpp
                  LIBS vexoServerController vexoDMS corvaneRelayFakes TIMEOUT 180)
