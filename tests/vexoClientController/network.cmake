# Client network thread, message dispatch, console controllers and the QML
# network proxy, against the loopback fake relay server.
corvane_add_qtest(NAME tst_vexoClientController_network SOURCES tst_clientnetwork.cpp NetworkRig.h
                  LIBS vexoClientNetwork corvaneRelayFakes TIMEOUT 180)
corvane_add_qtest(NAME tst_vexoClientController_dispatch SOURCES tst_dispatch.cpp NetworkRig.h
                  LIBS vexoClientNetwork corvaneRelayFakes TIMEOUT 120)
