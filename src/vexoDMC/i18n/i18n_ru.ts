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
    <name>ButtonExit</name>
    <message><source>Exit</source><translation>Выход</translation></message>
</context>
<context>
    <name>VexoDialogButtonBox</name>
    <message><source>OK</source><translation>ОК</translation></message>
    <message><source>Cancel</source><translation>Отмена</translation></message>
    <message><source>Yes</source><translation>Да</translation></message>
    <message><source>No</source><translation>Нет</translation></message>
    <message><source>Save</source><translation>Сохранить</translation></message>
    <message><source>Close</source><translation>Закрыть</translation></message>
    <message><source>Apply</source><translation>Применить</translation></message>
</context>
<context>
    <name>GlobalObjects</name>
    <message><source>Network error</source><translation>Ошибка сети</translation></message>
</context>
</TS>
