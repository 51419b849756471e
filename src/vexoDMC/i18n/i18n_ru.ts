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
    <name>DeviceDetectionForm</name>
    <message><source>Motion detection</source><translation>Детекция движения</translation></message>
    <message><source>Objects detection</source><translation>Детекция объектов</translation></message>
    <message><source>License plate detection (Light)</source><translation>Детекция номеров (Light)</translation></message>
    <message><source>License plate recognition (Light)</source><translation>Распознавание номеров (Light)</translation></message>
    <message><source>Face detection (Light)</source><translation>Детекция лиц (Light)</translation></message>
    <message><source>Face recognition (Light)</source><translation>Распознавание лиц (Light)</translation></message>
    <message><source>Motion detection is the process of detecting a change in the position of an object</source><translation>Детекция движения — это обнаружение изменения положения объекта</translation></message>
    <message><source>Objects detection of some classes (mans, buildings, cars)</source><translation>Детекция объектов некоторых классов (люди, здания, автомобили)</translation></message>
    <message><source>Technology that uses optical character recog-nition on images to read vehicle registration plates</source><translation>Технология, которая распознаёт символы на изображениях, чтобы читать номерные знаки автомобилей</translation></message>
    <message><source>Technology that identifies human faces in digital images</source><translation>Технология, которая находит лица людей на цифровых изображениях</translation></message>
    <message><source>It is a technology capable of identifying or verifying a person from a digital image</source><translation>Технология, которая узнаёт или подтверждает человека по цифровому изображению</translation></message>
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
    <message><source>Delete selected device?</source><translation>Удалить выбранное устройство?</translation></message>
    <message><source>Device name</source><translation>Имя устройства</translation></message>
    <message><source>Device type</source><translation>Тип устройства</translation></message>
    <message><source>Devices</source><translation>Устройства</translation></message>
    <message><source>Enabled</source><translation>Включено</translation></message>
    <message><source>Source address</source><translation>Адрес источника</translation></message>
    <message><source>Sync have been successful!</source><translation>Синхронизация прошла успешно!</translation></message>
    <message><source>Sync</source><translation>Синхронизация</translation></message>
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
    <message><source>State</source><translation>Состояние</translation></message>
    <message><source>IP address</source><translation>IP-адрес</translation></message>
    <message><source>Device type</source><translation>Тип устройства</translation></message>
    <message><source>Device name</source><translation>Имя устройства</translation></message>
    <message><source>Login</source><translation>Логин</translation></message>
    <message><source>Password</source><translation>Пароль</translation></message>
    <message><source>New</source><translation>Новое</translation></message>
    <message><source>Save</source><translation>Сохранить</translation></message>
</context>
</TS>
