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
    <message><source>Id</source><translation>№</translation></message>
</context>
<context>
    <name>ExternalArchivePlayer</name>
    <message><source>Event on</source><translation>Событие на</translation></message>
    <message><source>This recording lies on the media server&apos;s disk and cannot be played on this computer.</source><translation>Эта запись находится на диске медиасервера и не может быть воспроизведена на этом компьютере.</translation></message>
    <message><source>TMLPS</source><translation>ТАЙМЛАПС</translation></message>
    <message><source>EVENT</source><translation>СОБЫТИЕ</translation></message>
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
    <message><source>This camera is now watched from another place of the same user. Click the tile to watch it here.</source><translation>Эту камеру теперь смотрят из другого места под тем же пользователем. Нажмите на плитку, чтобы смотреть её здесь.</translation></message>
    <message><source>The media server ended the live view</source><translation>Медиасервер завершил просмотр</translation></message>
    <message><source>The live stream was answered, but no picture arrives. Asking again...</source><translation>Видеопоток выдан, но изображение не приходит. Запрашиваем снова...</translation></message>
    <message><source>Network error</source><translation>Ошибка сети</translation></message>
    <message><source>Connection is lost. Try again later...</source><translation>Соединение потеряно. Повторите попытку позже...</translation></message>
    <message><source>The stream description could not be written</source><translation>Не удалось записать описание видеопотока</translation></message>
    <message><source>Camera not reachable</source><translation>Камера недоступна</translation></message>
    <message><source>Camera refused the connection</source><translation>Камера отклонила подключение</translation></message>
    <message><source>Wrong camera login</source><translation>Неверный логин или пароль камеры</translation></message>
    <message><source>Camera error: %1</source><translation>Ошибка камеры: %1</translation></message>
    <message><source>since %1</source><translation>с %1</translation></message>
    <message><source>Live view refused: too many live views are open for this user or on the media server</source><translation>Просмотр отклонён: открыто слишком много видеопотоков у этого пользователя или на медиасервере</translation></message>
    <message><source>Live view refused: the camera is switched off</source><translation>Просмотр отклонён: камера отключена</translation></message>
    <message><source>Live view refused: the camera is not on the media server</source><translation>Просмотр отклонён: камеры нет на медиасервере</translation></message>
    <message><source>Live view refused by the media server (code %1)</source><translation>Медиасервер отклонил просмотр (код %1)</translation></message>
    <message><source>Remove error</source><translation>Ошибка удаления</translation></message>
    <message><source>Failed to remove device</source><translation>Не удалось удалить устройство</translation></message>
</context>
<context>
    <name>Tile</name>
    <message><source>No connection to the media server</source><translation>Нет связи с медиасервером</translation></message>
    <message><source>This is the example camera. To watch your own camera, right-click here, choose Edit and enter its URL.</source><translation>Это камера-пример. Чтобы смотреть свою камеру, нажмите здесь правой кнопкой, выберите «Изменить» и введите её URL.</translation></message>
    <message><source>Add camera</source><translation>Добавить камеру</translation></message>
    <message><source>Disable</source><translation>Отключить</translation></message>
    <message><source>Enable</source><translation>Включить</translation></message>
    <message><source>Middle mode</source><translation>Обычный режим</translation></message>
    <message><source>Big mode</source><translation>Крупный режим</translation></message>
    <message><source>Add</source><translation>Добавить</translation></message>
    <message><source>Edit</source><translation>Изменить</translation></message>
    <message><source>Delete</source><translation>Удалить</translation></message>
    <message><source>Behind</source><translation>Отстаёт</translation></message>
</context>
<context>
    <name>DeleteDeviceQuestion</name>
    <message><source>Delete device</source><translation>Удаление устройства</translation></message>
    <message><source>Delete the camera “%1”?</source><translation>Удалить камеру «%1»?</translation></message>
    <message><source>Its recordings leave the archive; their files stay in the archive folder until the clean-up removes them.</source><translation>Её записи уходят из архива; их файлы остаются в папке архива, пока их не удалит очистка.</translation></message>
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
    <message><source>All devices</source><translation>Все устройства</translation></message>
    <message><source>Devices</source><translation>Устройства</translation></message>
    <message><source>Enter text to filter eventes...</source><translation>Введите текст для отбора событий...</translation></message>
    <message><source>Apply</source><translation>Применить</translation></message>
    <message><source>Reset</source><translation>Сбросить</translation></message>
    <message><source>Cancel</source><translation>Отмена</translation></message>
</context>
<context>
    <name>UserTable</name>
    <message><source>Users</source><translation>Пользователи</translation></message>
    <message><source>Login</source><translation>Логин</translation></message>
    <message><source>User name</source><translation>Имя</translation></message>
    <message><source>User surname</source><translation>Фамилия</translation></message>
    <message><source>User blocked</source><translation>Заблокирован</translation></message>
    <message><source>Only the administrator manages users.</source><translation>Пользователями управляет только администратор.</translation></message>
    <message><source>Yes</source><translation>Да</translation></message>
    <message><source>No</source><translation>Нет</translation></message>
</context>
<context>
    <name>UsersToolBar</name>
    <message><source>Delete user</source><translation>Удалить пользователя</translation></message>
    <message><source>Delete selected user?</source><translation>Удалить выбранного пользователя?</translation></message>
    <message><source>Add</source><translation>Добавить</translation></message>
    <message><source>Edit</source><translation>Изменить</translation></message>
    <message><source>Delete</source><translation>Удалить</translation></message>
</context>
<context>
    <name>UserEditorBase</name>
    <message><source>User settings</source><translation>Настройки пользователя</translation></message>
    <message><source>OK</source><translation>ОК</translation></message>
    <message><source>Cancel</source><translation>Отмена</translation></message>
</context>
<context>
    <name>UserEssentialsForm</name>
    <message><source>Enter the login.</source><translation>Введите логин.</translation></message>
    <message><source>The passwords do not match.</source><translation>Пароли не совпадают.</translation></message>
    <message><source>Enter the password.</source><translation>Введите пароль.</translation></message>
    <message><source>Create error</source><translation>Ошибка создания</translation></message>
    <message><source>Failed to create user</source><translation>Не удалось создать пользователя</translation></message>
    <message><source>Login</source><translation>Логин</translation></message>
    <message><source>User name</source><translation>Имя</translation></message>
    <message><source>User surname</source><translation>Фамилия</translation></message>
    <message><source>Password</source><translation>Пароль</translation></message>
    <message><source>New password</source><translation>Новый пароль</translation></message>
    <message><source>Repeat password</source><translation>Повторите пароль</translation></message>
</context>
<context>
    <name>DevicePasswordTable</name>
    <message><source>Device passwords</source><translation>Пароли устройств</translation></message>
    <message><source>Login</source><translation>Логин</translation></message>
    <message><source>Password</source><translation>Пароль</translation></message>
    <message><source>Only the administrator manages camera logins.</source><translation>Логинами камер управляет только администратор.</translation></message>
</context>
<context>
    <name>DevicePasswordToolBar</name>
    <message><source>Delete record</source><translation>Удалить запись</translation></message>
    <message><source>Add</source><translation>Добавить</translation></message>
    <message><source>Edit</source><translation>Изменить</translation></message>
    <message><source>Delete</source><translation>Удалить</translation></message>
    <message><source>Delete the camera login number %1?</source><translation>Удалить вход камеры номер %1?</translation></message>
</context>
<context>
    <name>DevicePasswordEditor</name>
    <message><source>Device password editor</source><translation>Редактор пароля устройства</translation></message>
</context>
<context>
    <name>DevicePasswordEssentialsForm</name>
    <message><source>Login</source><translation>Логин</translation></message>
    <message><source>Password</source><translation>Пароль</translation></message>
    <message><source>Mask</source><translation>Скрыть</translation></message>
    <message><source>OK</source><translation>ОК</translation></message>
    <message><source>Cancel</source><translation>Отмена</translation></message>
    <message><source>Not loaded</source><translation>Не загружено</translation></message>
    <message><source>Not saved</source><translation>Не сохранено</translation></message>
    <message><source>Only the administrator manages camera logins.</source><translation>Логинами камер управляет только администратор.</translation></message>
    <message><source>The camera login was not loaded.</source><translation>Логин камеры не загружен.</translation></message>
    <message><source>The camera login was not saved.</source><translation>Логин камеры не сохранён.</translation></message>
</context>
<context>
    <name>Settings</name>
    <message><source>General</source><translation>Общие</translation></message>
    <message><source>Storage</source><translation>Хранилище</translation></message>
    <message><source>YouTube</source><translation>YouTube</translation></message>
    <message><source>Telegram</source><translation>Telegram</translation></message>
</context>
<context>
    <name>GeneralEditor</name>
    <message><source>General settings</source><translation>Общие настройки</translation></message>
</context>
<context>
    <name>GeneralEssentialsForm</name>
    <message><source>P2P Access</source><translation>P2P-доступ</translation></message>
    <message><source>Your video server can be accessed with this address:</source><translation>Ваш видеосервер доступен по этому адресу:</translation></message>
    <message><source>Your ID:</source><translation>Ваш ID:</translation></message>
    <message><source>None yet: the media server has not signed up at the P2P server</source><translation>Пока нет: медиасервер ещё не зарегистрирован на P2P-сервере</translation></message>
    <message><source>Password</source><translation>Пароль</translation></message>
    <message><source>Mask password</source><translation>Скрыть пароль</translation></message>
    <message><source>Common</source><translation>Общие</translation></message>
    <message><source>Language</source><translation>Язык</translation></message>
</context>
<context>
    <name>StorageEditor</name>
    <message><source>Storage settings</source><translation>Настройки хранилища</translation></message>
</context>
<context>
    <name>StorageEssentialsForm</name>
    <message><source>Please select a folder</source><translation>Выберите папку</translation></message>
    <message><source>Video Archive Folder</source><translation>Папка видеоархива</translation></message>
    <message><source>Open</source><translation>Открыть</translation></message>
    <message><source>File control</source><translation>Управление файлами</translation></message>
    <message><source>Continuously record timelapses</source><translation>Непрерывно записывать таймлапсы</translation></message>
    <message><source>Delete old video files after</source><translation>Удалять старые видеофайлы через</translation></message>
    <message><source>days</source><translation>дней</translation></message>
    <message><source>Create log files</source><translation>Создавать файлы журнала</translation></message>
    <message><source>The number of days is a whole number from 1.</source><translation>Число дней — целое число от 1.</translation></message>
</context>
<context>
    <name>TelegramEditor</name>
    <message><source>Telegram settings</source><translation>Настройки Telegram</translation></message>
</context>
<context>
    <name>TelegramEssentialsForm</name>
    <message><source>Wait for code request.</source><translation>Ожидание запроса кода.</translation></message>
    <message><source>Please enter code.</source><translation>Введите код.</translation></message>
    <message><source>Code checking.</source><translation>Проверка кода.</translation></message>
    <message><source>Telegram channel is linked.</source><translation>Канал Telegram привязан.</translation></message>
    <message><source>Telegram channel is &lt;b&gt;not&lt;/b&gt; linked.</source><translation>Канал Telegram &lt;b&gt;не&lt;/b&gt; привязан.</translation></message>
    <message><source>After</source><translation>Через</translation></message>
    <message><source>Wait</source><translation>Подождите</translation></message>
    <message><source>Please try later...</source><translation>Попробуйте позже...</translation></message>
    <message><source>Upload events to telegram account</source><translation>Отправлять события в Telegram</translation></message>
    <message><source>Phone</source><translation>Телефон</translation></message>
    <message><source>Link</source><translation>Привязать</translation></message>
    <message><source>Unlink</source><translation>Отвязать</translation></message>
    <message><source>Enter the phone number exactly as it appears in your telegram profile</source><translation>Введите номер телефона точно так, как он указан в профиле Telegram</translation></message>
    <message><source>Code</source><translation>Код</translation></message>
    <message><source>Confirm</source><translation>Подтвердить</translation></message>
    <message><source>Group name</source><translation>Группа</translation></message>
    <message><source>Status</source><translation>Состояние</translation></message>
    <message><source>Proxy</source><translation>Прокси</translation></message>
    <message><source>Protocol</source><translation>Протокол</translation></message>
    <message><source>Hostname</source><translation>Адрес</translation></message>
    <message><source>Port</source><translation>Порт</translation></message>
    <message><source>Username</source><translation>Пользователь</translation></message>
    <message><source>Password</source><translation>Пароль</translation></message>
    <message><source>Mask password</source><translation>Скрыть пароль</translation></message>
    <message><source>The application will send a message only if it detects a person in the video. Other events in the current version are not dispatched.</source><translation>Приложение отправит сообщение, только если обнаружит человека на видео. Другие события в текущей версии не отправляются.</translation></message>
    <message><source>Turn on object detection to use the option.</source><translation>Включите обнаружение объектов, чтобы использовать эту возможность.</translation></message>
    <message><source>A Telegram link is already running.</source><translation>Привязка Telegram уже выполняется.</translation></message>
    <message><source>The link did not start: the media server has no Telegram helper program.</source><translation>Привязка не началась: на медиасервере нет вспомогательной программы Telegram.</translation></message>
    <message><source>The link ended before Telegram asked for the code.</source><translation>Привязка завершилась до того, как Telegram запросил код.</translation></message>
    <message><source>The link ended before Telegram asked for the code: %1</source><translation>Привязка завершилась до того, как Telegram запросил код: %1</translation></message>
    <message><source>The media server keeps no Telegram settings for this user.</source><translation>Медиасервер не хранит настроек Telegram для этого пользователя.</translation></message>
</context>
<context>
    <name>YouTubeEditor</name>
    <message><source>YouTube</source><translation>YouTube</translation></message>
</context>
<context>
    <name>YouTubeEssentials</name>
    <message><source>Devices</source><translation>Устройства</translation></message>
    <message><source>Undefined channel</source><translation>Канал не определён</translation></message>
    <message><source>Youtube API error</source><translation>Ошибка API YouTube</translation></message>
    <message><source>Failed to obtain channel name</source><translation>Не удалось получить название канала</translation></message>
    <message><source>Upload events on YouTube</source><translation>Загружать события на YouTube</translation></message>
    <message><source>Privacy type</source><translation>Доступ</translation></message>
    <message><source>Channel name</source><translation>Канал</translation></message>
    <message><source>Link to your YouTube account</source><translation>Привязать аккаунт YouTube</translation></message>
    <message><source>Unlink YouTube account</source><translation>Отвязать аккаунт YouTube</translation></message>
    <message><source>Youtube status:</source><translation>Состояние YouTube:</translation></message>
    <message><source>Stream selected device on YouTube channel</source><translation>Транслировать выбранное устройство на канал YouTube</translation></message>
    <message><source>Select device</source><translation>Выберите устройство</translation></message>
    <message><source>Server URL</source><translation>Адрес сервера</translation></message>
    <message><source>Stream key</source><translation>Ключ трансляции</translation></message>
    <message><source>Mask password</source><translation>Скрыть пароль</translation></message>
    <message><source>The application will send a message only if it detects a person in the video. Other events in the current version are not dispatched.</source><translation>Приложение отправит сообщение, только если обнаружит человека на видео. Другие события в текущей версии не отправляются.</translation></message>
    <message><source>Turn on object detection to use the option.</source><translation>Включите обнаружение объектов, чтобы использовать эту возможность.</translation></message>
    <message><source>Live stream: streaming</source><translation>Трансляция: идёт</translation></message>
    <message><source>Live stream: trying again in %1 s (%2)</source><translation>Трансляция: новая попытка через %1 с (%2)</translation></message>
    <message><source>Live stream: waiting (%1)</source><translation>Трансляция: ожидание (%1)</translation></message>
    <message><source>Live stream: stopped (%1)</source><translation>Трансляция: остановлена (%1)</translation></message>
    <message><source>Live stream: stopped (%1), asked again every %2 s</source><translation>Трансляция: остановлена (%1), новая попытка каждые %2 с</translation></message>
    <message><source>Live stream: off</source><translation>Трансляция: выключена</translation></message>
</context>
<context>
    <name>OAth2SignInFrame</name>
    <message><source>YouTube sign in</source><translation>Вход в YouTube</translation></message>
    <message><source>Error</source><translation>Ошибка</translation></message>
    <message><source>Failed to get youtube token! HTTP status is '%1'</source><translation>Не удалось получить токен YouTube! HTTP-код: '%1'</translation></message>
</context>
<context>
    <name>PrivateYoutubeTypeController</name>
    <message><source>unlisted</source><translation>по ссылке</translation></message>
    <message><source>Public</source><translation>открытый</translation></message>
    <message><source>Private</source><translation>закрытый</translation></message>
</context>
<context>
    <name>YoutubeApiController</name>
    <message><source>Youtube respond with failed format</source><translation>YouTube ответил в неверном формате</translation></message>
    <message><source>Youtube API response contains error</source><translation>Ответ API YouTube содержит ошибку</translation></message>
    <message><source>Network error %1</source><translation>Ошибка сети %1</translation></message>
</context>
<context>
    <name>DeviceDetectionForm</name>
    <message><source>Motion detection</source><translation>Детекция движения</translation></message>
    <message><source>Objects detection</source><translation>Детекция объектов</translation></message>
    <message><source>License plate detection (Light)</source><translation>Детекция номеров (лёгкая)</translation></message>
    <message><source>License plate recognition (Light)</source><translation>Распознавание номеров (лёгкая)</translation></message>
    <message><source>Face detection (Light)</source><translation>Детекция лиц (лёгкая)</translation></message>
    <message><source>Face recognition (Light)</source><translation>Распознавание лиц (лёгкая)</translation></message>
    <message><source>Motion detection is the process of detecting a change in the position of an object</source><translation>Детекция движения — это обнаружение изменения положения объекта</translation></message>
    <message><source>Objects detection of some classes (mans, buildings, cars)</source><translation>Детекция объектов некоторых классов (люди, здания, автомобили)</translation></message>
    <message><source>Technology that uses optical character recog-nition on images to read vehicle registration plates</source><translation>Технология, которая распознаёт символы на изображениях, чтобы читать номерные знаки автомобилей</translation></message>
    <message><source>Technology that identifies human faces in digital images</source><translation>Технология, которая находит лица людей на цифровых изображениях</translation></message>
    <message><source>It is a technology capable of identifying or verifying a person from a digital image</source><translation>Технология, которая узнаёт или подтверждает человека по цифровому изображению</translation></message>
    <message><source>Objects detection cannot run: not found %1</source><translation>Детекция объектов не может работать: не найден %1</translation></message>
    <message><source>Face recognition cannot run: not found %1</source><translation>Распознавание лиц не может работать: не найден %1</translation></message>
    <message><source>License plate detection cannot run: it needs objects detection, which cannot run: not found %1</source><translation>Детекция номеров не может работать: ей нужна детекция объектов, которая не может работать: не найден %1</translation></message>
    <message><source>License plate recognition cannot run: it needs objects detection, which cannot run: not found %1</source><translation>Распознавание номеров не может работать: ему нужна детекция объектов, которая не может работать: не найден %1</translation></message>
    <message><source>Face detection cannot run: it needs objects detection, which cannot run: not found %1</source><translation>Детекция лиц не может работать: ей нужна детекция объектов, которая не может работать: не найден %1</translation></message>
    <message><source>Face recognition cannot run: it needs objects detection, which cannot run: not found %1</source><translation>Распознавание лиц не может работать: ему нужна детекция объектов, которая не может работать: не найден %1</translation></message>
</context>
<context>
    <name>DetectorPanel</name>
    <message><source>Settings</source><translation>Настройки</translation></message>
</context>
<context>
    <name>PluginSlider</name>
    <message><source>Sensitivity</source><translation>Чувствительность</translation></message>
</context>
<context>
    <name>DeviceEditor</name>
    <message><source>Camera settings</source><translation>Настройки камеры</translation></message>
</context>
<context>
    <name>DeviceEditorBase</name>
    <message><source>Device</source><translation>Устройство</translation></message>
    <message><source>Detection</source><translation>Детекция</translation></message>
    <message><source>OK</source><translation>ОК</translation></message>
    <message><source>Cancel</source><translation>Отмена</translation></message>
</context>
<context>
    <name>DeviceEssentialsForm</name>
    <message><source>Device type</source><translation>Тип устройства</translation></message>
    <message><source>Devices</source><translation>Устройства</translation></message>
    <message><source>Enabled</source><translation>Включено</translation></message>
    <message><source>For example</source><translation>Например</translation></message>
    <message><source>IP address</source><translation>IP-адрес</translation></message>
    <message><source>Mask password</source><translation>Скрыть пароль</translation></message>
    <message><source>Mirror H</source><translation>Отразить по горизонтали</translation></message>
    <message><source>Mirror V</source><translation>Отразить по вертикали</translation></message>
    <message><source>Name</source><translation>Имя</translation></message>
    <message><source>Password</source><translation>Пароль</translation></message>
    <message><source>Port</source><translation>Порт</translation></message>
    <message><source>Protocol</source><translation>Протокол</translation></message>
    <message><source>Refused</source><translation>Отказано</translation></message>
    <message><source>The media server refuses this source for this device type.</source><translation>Медиасервер не принимает этот источник для этого типа устройства.</translation></message>
    <message><source>Rotate left</source><translation>Повернуть влево</translation></message>
    <message><source>Rotate right</source><translation>Повернуть вправо</translation></message>
    <message><source>Screen id</source><translation>Номер экрана</translation></message>
    <message><source>Stretch</source><translation>Растянуть</translation></message>
    <message><source>Test</source><translation>Проверить</translation></message>
    <message><source>URL</source><translation>URL</translation></message>
    <message><source>USB Source</source><translation>USB-источник</translation></message>
    <message><source>Use URL</source><translation>Использовать URL</translation></message>
    <message><source>User name</source><translation>Имя пользователя</translation></message>
</context>
<context>
    <name>DeviceTable</name>
    <message><source>Delete device</source><translation>Удалить устройство</translation></message>
    <message><source>Device name</source><translation>Имя устройства</translation></message>
    <message><source>Device type</source><translation>Тип устройства</translation></message>
    <message><source>Devices</source><translation>Устройства</translation></message>
    <message><source>Enabled</source><translation>Включено</translation></message>
    <message><source>Source address</source><translation>Адрес источника</translation></message>
    <message><source>Sync have been successful!</source><translation>Синхронизация прошла успешно!</translation></message>
    <message><source>Sync</source><translation>Синхронизация</translation></message>
    <message><source>Sync was not done.</source><translation>Синхронизация не выполнена.</translation></message>
    <message><source>The administrator's cameras are the ones other users sync from: the administrator has nothing to sync.</source><translation>Другие пользователи синхронизируются с камерами администратора: администратору синхронизировать нечего.</translation></message>
    <message><source>Delete the camera “%1”?</source><translation>Удалить камеру «%1»?</translation></message>
    <message><source>Its recordings leave the archive; their files stay in the archive folder until the clean-up removes them.</source><translation>Её записи уходят из архива; их файлы остаются в папке архива, пока их не удалит очистка.</translation></message>
</context>
<context>
    <name>DevicesToolBar</name>
    <message><source>Add</source><translation>Добавить</translation></message>
    <message><source>Delete</source><translation>Удалить</translation></message>
    <message><source>Edit</source><translation>Изменить</translation></message>
    <message><source>Passwords</source><translation>Пароли</translation></message>
    <message><source>Search</source><translation>Поиск</translation></message>
    <message><source>Sync data with remote computer</source><translation>Синхронизировать данные с удалённым компьютером</translation></message>
    <message><source>Sync</source><translation>Синхронизация</translation></message>
</context>
<context>
    <name>SearchDeviceTable</name>
    <message><source>Search device</source><translation>Поиск устройств</translation></message>
    <message><source>row without number</source><translation>строка без номера</translation></message>
    <message><source>Not saved: %1.</source><translation>Не сохранено: %1.</translation></message>
    <message><source>No free cell is left on the grid: the other cameras are added without one.</source><translation>Свободных ячеек в сетке не осталось: остальные камеры добавлены без ячейки.</translation></message>
    <message><source>No camera was found: there is nothing to add.</source><translation>Камеры не найдены: добавлять нечего.</translation></message>
    <message><source>State</source><translation>Состояние</translation></message>
    <message><source>IP address</source><translation>IP-адрес</translation></message>
    <message><source>Device type</source><translation>Тип устройства</translation></message>
    <message><source>Device name</source><translation>Имя устройства</translation></message>
    <message><source>Login</source><translation>Логин</translation></message>
    <message><source>Password</source><translation>Пароль</translation></message>
    <message><source>New</source><translation>Новое</translation></message>
    <message><source>Save</source><translation>Сохранить</translation></message>
    <message><source>No network camera was looked for: the media server's camera search program is missing.</source><translation>Сетевые камеры не искались: на медиасервере нет программы поиска камер.</translation></message>
    <message><source>The media server did not start the search: one is already running for this user, or too many run at once.</source><translation>Медиасервер не начал поиск: для этого пользователя поиск уже идёт, или одновременно идёт слишком много поисков.</translation></message>
</context>
<context>
    <name>ListSelector</name>
    <message><source>Left list</source><translation>Левый список</translation></message>
    <message><source>Right list</source><translation>Правый список</translation></message>
</context>
<context>
    <name>NavigationBar</name>
    <message><source>Today</source><translation>Сегодня</translation></message>
</context>
<context>
    <name>ConfirmCloseDialog</name>
    <message><source>Confirm close</source><translation>Подтверждение выхода</translation></message>
    <message><source>You are now exiting the video surveillance client</source><translation>Вы выходите из клиента видеонаблюдения</translation></message>
    <message><source>If you set the video server running, video surveillance recording will continue</source><translation>Если оставить видеосервер работающим, запись видеонаблюдения продолжится</translation></message>
    <message><source>Stop also the video surveillance server?</source><translation>Остановить также сервер видеонаблюдения?</translation></message>
</context>
<context>
    <name>StopRefusedDialog</name>
    <message><source>Confirm close</source><translation>Подтверждение выхода</translation></message>
    <message><source>The video surveillance server was not stopped</source><translation>Сервер видеонаблюдения не остановлен</translation></message>
    <message><source>Only the administrator may stop the video surveillance server.</source><translation>Остановить сервер видеонаблюдения может только администратор.</translation></message>
</context>
<context>
    <name>Login</name>
    <message><source>%1 refused the connection</source><translation>%1 отклонил подключение</translation></message>
    <message><source>Server %1 not found</source><translation>Сервер %1 не найден</translation></message>
    <message><source>Network error while connecting to %1</source><translation>Ошибка сети при подключении к %1</translation></message>
    <message><source>No answer from %1 within %2 seconds</source><translation>Нет ответа от %1 в течение %2 с</translation></message>
    <message><source>Connected to %1, signing in...</source><translation>Подключено к %1, вход...</translation></message>
    <message><source>Wrong login or password</source><translation>Неверный логин или пароль</translation></message>
    <message><source>The server could not sign you in</source><translation>Сервер не смог выполнить вход</translation></message>
    <message><source>Password is empty!</source><translation>Пароль пуст!</translation></message>
    <message><source>Password is invalid!</source><translation>Неверный пароль!</translation></message>
    <message><source>Video Surveillance Software</source><translation>Программа видеонаблюдения</translation></message>
    <message><source>Connect</source><translation>Подключиться</translation></message>
    <message><source>Local</source><translation>Локально</translation></message>
    <message><source>Remote/network</source><translation>Удалённо/сеть</translation></message>
    <message><source>By IP address</source><translation>По IP-адресу</translation></message>
    <message><source>IP address</source><translation>IP-адрес</translation></message>
    <message><source>Server ID</source><translation>ID сервера</translation></message>
    <message><source>Username</source><translation>Имя пользователя</translation></message>
    <message><source>Password</source><translation>Пароль</translation></message>
    <message><source>Mask</source><translation>Скрыть</translation></message>
    <message><source>Wait...</source><translation>Подождите...</translation></message>
    <message><source>Connecting...</source><translation>Подключение...</translation></message>
    <message><source>Connecting to %1...</source><translation>Подключение к %1...</translation></message>
</context>
<context>
    <name>ArchiveToolBar</name>
    <message><source>Archive extended</source><translation>Расширенный архив</translation></message>
</context>
<context>
    <name>ArchiveVideo</name>
    <message><source>Info</source><translation>Сведения</translation></message>
    <message><source>The file cannot be played</source><translation>Файл невозможно воспроизвести</translation></message>
</context>
<context>
    <name>TimeLineBox</name>
    <message><source>Devices</source><translation>Устройства</translation></message>
</context>
<context>
    <name>Archive</name>
    <message><source>This recording lies on the media server&apos;s disk and cannot be played on this computer.</source><translation>Эта запись хранится на диске медиасервера и не может быть воспроизведена на этом компьютере.</translation></message>
    <message><source>No recording follows the cursor on this line.</source><translation>На этой линии после курсора записей нет.</translation></message>
</context>
<context>
    <name>SearchToolBar</name>
    <message><source>Search</source><translation>Поиск</translation></message>
    <message><source>Save</source><translation>Сохранить</translation></message>
    <message><source>Stop</source><translation>Стоп</translation></message>
</context>
<context>
    <name>CameraPreviewPanel</name>
    <message><source>Connecting...</source><translation>Подключение...</translation></message>
    <message><source>No answer within %1 s</source><translation>Нет ответа в течение %1 с</translation></message>
    <message><source>Playing</source><translation>Воспроизведение</translation></message>
    <message><source>The address cannot be played</source><translation>Этот адрес невозможно воспроизвести</translation></message>
    <message><source>The camera refused the connection</source><translation>Камера отклонила подключение</translation></message>
    <message><source>The camera stopped sending pictures</source><translation>Камера перестала передавать изображение</translation></message>
    <message><source>Wrong login or password</source><translation>Неверный логин или пароль</translation></message>
</context>
<context>
    <name>RefusalText</name>
    <message><source>Only the administrator may do this.</source><translation>Это может сделать только администратор.</translation></message>
    <message><source>The media server failed to do it.</source><translation>Медиасервер не смог это выполнить.</translation></message>
    <message><source>The media server refused it (code %1).</source><translation>Медиасервер отказал (код %1).</translation></message>
    <message><source>The media server refused it.</source><translation>Медиасервер отказал.</translation></message>
    <message><source>The record no longer exists on the media server.</source><translation>Эта запись больше не существует на медиасервере.</translation></message>
</context>
<context>
    <name>Utils</name>
    <message><source>Undefined</source><translation>Не задан</translation></message>
    <message><source>IP camera</source><translation>IP-камера</translation></message>
    <message><source>USB camera</source><translation>USB-камера</translation></message>
    <message><source>File</source><translation>Файл</translation></message>
    <message><source>Screen</source><translation>Экран</translation></message>
    <message><source>Unidentified object</source><translation>Неопознанный объект</translation></message>
    <message><source>created</source><translation>создана</translation></message>
    <message><source>max tries</source><translation>попытки исчерпаны</translation></message>
    <message><source>cancelled...</source><translation>отменено...</translation></message>
    <message><source>waiting...</source><translation>ожидание...</translation></message>
    <message><source>Undefined channel</source><translation>Канал не определён</translation></message>
    <message><source>n/a</source><translation>н/д</translation></message>
    <message><source>IP Camera</source><translation>IP-камера</translation></message>
    <message><source>USB Camera</source><translation>USB-камера</translation></message>
    <message><source>YouTube stream key is missing</source><translation>не задан ключ трансляции YouTube</translation></message>
    <message><source>YouTube stream key is not URL-safe</source><translation>ключ трансляции YouTube содержит недопустимые в адресе знаки</translation></message>
    <message><source>YouTube stream key not found</source><translation>ключ трансляции YouTube не найден</translation></message>
    <message><source>YouTube server url not found</source><translation>адрес сервера YouTube не найден</translation></message>
    <message><source>waiting for the camera's picture</source><translation>ожидание изображения с камеры</translation></message>
    <message><source>the ingest server refused the stream</source><translation>сервер приёма отклонил трансляцию</translation></message>
    <message><source>the ingest server was not found</source><translation>сервер приёма не найден</translation></message>
    <message><source>the ingest server cannot be reached</source><translation>сервер приёма недоступен</translation></message>
    <message><source>the ingest server does not take data</source><translation>сервер приёма не принимает данные</translation></message>
    <message><source>YouTube server url is not an rtmp or rtmps URL with a host: %1</source><translation>адрес сервера YouTube не является адресом rtmp или rtmps с именем узла: %1</translation></message>
</context>
<context>
    <name>VexoTableViewColumnId</name>
    <message><source>Id</source><translation>№</translation></message>
</context>
</TS>
