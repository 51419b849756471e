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
<context>
    <name>GlobalObjects</name>
    <message><source>Network error</source><translation>Ошибка сети</translation></message>
    <message><source>The stream description could not be written</source><translation>Не удалось записать описание видеопотока</translation></message>
    <message><source>Remove error</source><translation>Ошибка удаления</translation></message>
    <message><source>Failed to remove device</source><translation>Не удалось удалить устройство</translation></message>
</context>
<context>
    <name>Tile</name>
    <message><source>Add camera</source><translation>Добавить камеру</translation></message>
    <message><source>Disable</source><translation>Отключить</translation></message>
    <message><source>Enable</source><translation>Включить</translation></message>
    <message><source>Middle mode</source><translation>Обычный режим</translation></message>
    <message><source>Big mode</source><translation>Крупный режим</translation></message>
    <message><source>Add</source><translation>Добавить</translation></message>
    <message><source>Edit</source><translation>Изменить</translation></message>
    <message><source>Delete</source><translation>Удалить</translation></message>
</context>
<context>
    <name>DeleteDeviceQuestion</name>
    <message><source>Delete device</source><translation>Удаление устройства</translation></message>
    <message><source>Delete the camera “%1”?</source><translation>Удалить камеру «%1»?</translation></message>
</context>
<context>
    <name>EventsTable</name>
    <message><source>Events</source><translation>События</translation></message>
    <message><source>Video file error</source><translation>Ошибка видеофайла</translation></message>
    <message><source>File is not yet ready.</source><translation>Файл ещё не готов.</translation></message>
    <message><source>Try again later...</source><translation>Попробуйте позже...</translation></message>
    <message><source>Filter</source><translation>Фильтр</translation></message>
    <message><source>Events filter</source><translation>Фильтр событий</translation></message>
    <message><source>Time</source><translation>Время</translation></message>
    <message><source>Detected</source><translation>Обнаружено</translation></message>
    <message><source>Device name</source><translation>Название устройства</translation></message>
</context>
<context>
    <name>FilterEditor</name>
    <message><source>Events filter</source><translation>Фильтр событий</translation></message>
    <message><source>Select time</source><translation>Выберите время</translation></message>
    <message><source>From</source><translation>С</translation></message>
    <message><source>To</source><translation>По</translation></message>
    <message><source>Select device</source><translation>Выберите устройство</translation></message>
    <message><source>Enter text to filter eventes...</source><translation>Введите текст для отбора событий...</translation></message>
    <message><source>Apply</source><translation>Применить</translation></message>
    <message><source>Reset</source><translation>Сбросить</translation></message>
    <message><source>Cancel</source><translation>Отмена</translation></message>
</context>
</TS>
