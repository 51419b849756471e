<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>MainTabBar</name>
    <message><source>Desktop</source><translation>Рабочий стол</translation></message>
    <message><source>Devices</source><translation>Устройства</translation></message>
    <message><source>Archive</source><translation>Архив</translation></message>
    <message><source>Settings</source><translation>Настройки</translation></message>
</context>
<context>
    <name>MainMenuBar</name>
    <message><source>Menu</source><translation>Меню</translation></message>
    <message><source>Desktop</source><translation>Рабочий стол</translation></message>
    <message><source>Devices</source><translation>Устройства</translation></message>
    <message><source>Archive</source><translation>Архив</translation></message>
    <message><source>Users</source><translation>Пользователи</translation></message>
    <message><source>Settings</source><translation>Настройки</translation></message>
    <message><source>Help</source><translation>Справка</translation></message>
    <message><source>About</source><translation>О программе</translation></message>
</context>
<context>
    <name>ActionClose</name>
    <message><source>Exit</source><translation>Выход</translation></message>
</context>
<context>
    <name>VexoMainApplicationWindow</name>
    <message><source>video surveillance, 2026</source><translation>видеонаблюдение, 2026</translation></message>
</context>
<context>
    <name>VexoCheckBox</name>
    <message><source>CheckBox</source><translation>Флажок</translation></message>
</context>
<context>
    <name>VexoGroupBox</name>
    <message><source>GroupBox</source><translation>Группа</translation></message>
</context>
<context>
    <name>ArchiveExtendedTable</name>
    <message><source>Archive extended</source><translation>Расширенный архив</translation></message>
    <message><source>Time</source><translation>Время</translation></message>
    <message><source>Device name</source><translation>Имя устройства</translation></message>
    <message><source>Detected</source><translation>Обнаружено</translation></message>
    <message><source>Youtube status</source><translation>Статус YouTube</translation></message>
    <message><source>Youtube attempts</source><translation>Попытки YouTube</translation></message>
    <message><source>Youtube privacy</source><translation>Доступ YouTube</translation></message>
    <message><source>Time start to youtube</source><translation>Начало загрузки в YouTube</translation></message>
    <message><source>Time end to youtube</source><translation>Конец загрузки в YouTube</translation></message>
    <message><source>Telegram status</source><translation>Статус Telegram</translation></message>
    <message><source>Telegram attempts</source><translation>Попытки Telegram</translation></message>
    <message><source>Time start to telegram</source><translation>Начало загрузки в Telegram</translation></message>
    <message><source>Time end to telegram</source><translation>Конец загрузки в Telegram</translation></message>
</context>
<context>
    <name>ExternalArchivePlayer</name>
    <message><source>Event on</source><translation>Событие на</translation></message>
    <message><source>This recording lies on the media server&apos;s disk and cannot be played on this computer.</source><translation>Эта запись находится на диске медиасервера и не может быть воспроизведена на этом компьютере.</translation></message>
</context>
<context>
    <name>ButtonExit</name>
    <message><source>Exit</source><translation>Выход</translation></message>
</context>
<context>
    <name>VexoDialogButtonBox</name>
    <message><source>OK</source><translation>ОК</translation></message>
    <message><source>Open</source><translation>Открыть</translation></message>
    <message><source>Save</source><translation>Сохранить</translation></message>
    <message><source>Discard</source><translation>Не сохранять</translation></message>
    <message><source>Apply</source><translation>Применить</translation></message>
    <message><source>Reset</source><translation>Сбросить</translation></message>
    <message><source>Restore Defaults</source><translation>По умолчанию</translation></message>
    <message><source>Help</source><translation>Справка</translation></message>
    <message><source>SaveAll</source><translation>Сохранить все</translation></message>
    <message><source>Yes</source><translation>Да</translation></message>
    <message><source>YesToAll</source><translation>Да для всех</translation></message>
    <message><source>No</source><translation>Нет</translation></message>
    <message><source>NoToAll</source><translation>Нет для всех</translation></message>
    <message><source>Retry</source><translation>Повторить</translation></message>
    <message><source>Abort</source><translation>Прервать</translation></message>
    <message><source>Ignore</source><translation>Пропустить</translation></message>
    <message><source>Cancel</source><translation>Отмена</translation></message>
    <message><source>Close</source><translation>Закрыть</translation></message>
</context>
<context>
    <name>VexoFooter</name>
    <message><source>Sign</source><translation>Пользователь</translation></message>
    <message><source>P2P server</source><translation>P2P-сервер</translation></message>
    <message><source>Direct server </source><translation>Сервер </translation></message>
    <message><source>Connected</source><translation>Подключено</translation></message>
    <message><source>Disconnected</source><translation>Нет связи</translation></message>
    <message><source>Remote server ID</source><translation>ID удалённого сервера</translation></message>
</context>
<context>
    <name>VexoForm</name>
    <message><source>Add error</source><translation>Ошибка добавления</translation></message>
    <message><source>Failed to add</source><translation>Не удалось добавить</translation></message>
    <message><source>Update error</source><translation>Ошибка изменения</translation></message>
    <message><source>Failed to update</source><translation>Не удалось сохранить изменения</translation></message>
</context>
<context>
    <name>VexoDragContainer</name>
    <message><source>Release to drop</source><translation>Отпустите, чтобы поместить сюда</translation></message>
    <message><source>Сan not drop here</source><translation>Сюда поместить нельзя</translation></message>
    <message><source>Release to swap</source><translation>Отпустите, чтобы поменять местами</translation></message>
</context>
<context>
    <name>VexoTableContainer</name>
    <message><source>Row Count: </source><translation>Строк: </translation></message>
</context>
<context>
    <name>VexoTableViewColumDeviceType</name>
    <message><source>Undefined</source><translation>Не задан</translation></message>
    <message><source>IP camera</source><translation>IP-камера</translation></message>
    <message><source>USB camera</source><translation>USB-камера</translation></message>
    <message><source>File</source><translation>Файл</translation></message>
    <message><source>Screen</source><translation>Экран</translation></message>
</context>
<context>
    <name>VexoTableViewColumnYesNo</name>
    <message><source>Yes</source><translation>Да</translation></message>
    <message><source>No</source><translation>Нет</translation></message>
</context>
<context>
    <name>VexoTextField</name>
    <message><source>Cut</source><translation>Вырезать</translation></message>
    <message><source>Copy</source><translation>Копировать</translation></message>
    <message><source>Paste</source><translation>Вставить</translation></message>
</context>
<context>
    <name>ImageLoader</name>
    <message><source>Person name</source><translation>Имя человека</translation></message>
    <message><source>Select a photo</source><translation>Выберите фотографию</translation></message>
    <message><source>Select</source><translation>Выбрать</translation></message>
    <message><source>Load</source><translation>Загрузить</translation></message>
    <message><source>Please select a photo</source><translation>Пожалуйста, выберите фотографию</translation></message>
    <message><source>Image files (*.jpg *.png)</source><translation>Изображения (*.jpg *.png)</translation></message>
</context>
</TS>
