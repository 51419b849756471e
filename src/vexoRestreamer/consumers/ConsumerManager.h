#pragma once
// Process-wide registry of the running consumers (live RTP senders), kept
// alive by key so that request handlers can release a client's live streams
// by key alone. A singleton (SpSingleton<ConsumerManager>) whose thread the
// media server starts at start-up; erasing runs in that thread.
#include "vexoRestreamer/ManagerBase.h"
#include "vexoRestreamer/consumers/ConsumerBase.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace VexoStreamer
{
class ConsumerManager : public ManagerBase
{
    Q_OBJECT
public:
    ConsumerManager();
    ~ConsumerManager() override;

    // Registers the consumer under its key; a key already registered keeps
    // its first consumer. Any thread.
    void appendConsumer(std::shared_ptr<ConsumerBase> consumer);
    std::shared_ptr<ConsumerBase> consumerByKey(const std::string& key) const;
    int count() const;

signals:
    // Any thread; the consumer of that key is released in the manager's thread.
    void eraseByKeySignal(QString key);

protected:
    void run() override;

private:
    void eraseByKey(const QString& key);

    std::unordered_map<std::string, std::shared_ptr<ConsumerBase>> m_consumers;
};
} // namespace VexoStreamer
