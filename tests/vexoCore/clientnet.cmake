# TCP client base, UDP peers and the peers registry, against the loopback
# fakes of the relay server and the UDP resolver.
corvane_add_qtest(NAME tst_vexoCore_clientNetworkBase SOURCES tst_clientnetworkbase.cpp
                  LIBS vexoCore corvaneRelayFakes corvaneTestSupport TIMEOUT 120)
corvane_add_qtest(NAME tst_vexoCore_peers SOURCES tst_peers.cpp
                  LIBS vexoCore corvaneRelayFakes corvaneTestSupport TIMEOUT 120)
