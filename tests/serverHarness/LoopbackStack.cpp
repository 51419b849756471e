/*
 * Wires a server, its manager and the connection table to each other, and runs the listener on the
 * manager's thread. Each accepted connection runs an event loop of its own and passes its messages
 * to the one recorder in the server, to which it holds a bare pointer, so the server must outlive
 * its connections.
 */
#include "LoopbackStack.h"

#include <QSignalSpy>

void MessageRecorder::add(const VexoCore::DTO& dto)
{
    std::lock_guard<std::mutex> lock(mutex);
    messages.append(dto);
}

QList<VexoCore::DTO> MessageRecorder::all()
{
    std::lock_guard<std::mutex> lock(mutex);
    return messages;
}

QList<int> MessageRecorder::numbers()
{
    QList<int> result;
    // all() locks and returns a copy; holding the mutex here as well would deadlock, as it is not
    // recursive.
    for (const VexoCore::DTO& m : all())
        if (m.contains("n"))
            result.append(m.value("n").toInt());
    return result;
}

void RecordingConnection::run()
{
    VexoTcpPeerConnectionBase::run();
    emit initFinished();
    exec();
}

void RecordingConnection::parseCommand(const VexoCore::DTO& dto)
{
    // Comes first, so a message that makes the handler fail is not recorded.
    if (dto.contains("throw"))
        throw std::runtime_error("handler failed on purpose");
    if (dto.contains("register"))
    {
        setIdentity(1, dto.value("register").toVariant());
        auto self = vexoTcpServerBase()->baseConnection(connectionKey());
        vexoTcpServerBase()->addVexoConnection(self.staticCast<VexoTcpPeerConnectionBase>());
    }
    // Stored before the message is added, so a test that sees the message can already read a
    // figure at least as recent.
    m_recorder->heldWhileHandled = vexoTcpServerBase()->caps().heldTotal();
    m_recorder->add(dto);
}

void RecordingServer::incomingConnection(qintptr descriptor)
{
    acceptConnection(
        descriptor, VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase>(new RecordingConnection(&recorder)));
}

LoopbackStack::LoopbackStack(quint16 port)
{
    manager->setParam("port", port);
    manager->setSpVexoTcpServerBase(server);
    server->setSpVexoTcpServerManagerBase(manager);
    manager->setSpVexoGlobalTableConnections(table);
    table->setSpVexoTcpServerBase(server);
}

LoopbackStack::~LoopbackStack()
{
    manager->shutdown();
}

bool LoopbackStack::start()
{
    // The spy is made before the thread starts, so an early signal is not missed, and the check
    // below avoids waiting for one that has already come.
    QSignalSpy ready(manager.data(), &VexoCore::VexoThreadBase::initFinished);
    manager->start();
    if (ready.isEmpty())
        ready.wait(10000);
    return !ready.isEmpty();
}
