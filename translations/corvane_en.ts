<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Localizable</name>
    <message>
        <source>open</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Corvane</source>
        <translation>Corvane</translation>
    </message>
    <message>
        <source>login_other_failed</source>
        <translation>The server's answer could not be read. Please try again later.</translation>
    </message>
    <message>
        <source>login_failed</source>
        <translation>Log-on failed. Check your user ID and password.</translation>
    </message>
    <message>
        <source>orbisv_stopped</source>
        <translation>The enrollment service is stopped. Please contact your administrator.</translation>
    </message>
    <message>
        <source>orbisv_stopped_other</source>
        <translation>The enrollment service is stopped or has an error. Please contact your administrator.</translation>
    </message>
    <message>
        <source>session_timeout</source>
        <translation>Your session has expired. Please log on again.</translation>
    </message>
    <message>
        <source>devicecheck_error</source>
        <translation>The server did not accept this device.</translation>
    </message>
    <message>
        <source>unauthorized</source>
        <translation>You are not authorized to use this service.</translation>
    </message>
    <message>
        <source>connect_failed</source>
        <translation>Could not connect to the server. Check the address and port.</translation>
    </message>
    <message>
        <source>connect_not_orbisv</source>
        <translation>A secure connection to the server could not be made. Check that the address is your organisation's enrollment server.</translation>
    </message>
    <message>
        <source>Failed get CA certificate.</source>
        <translation>Could not connect to the certificate enrollment server. Check the network connection and try again.</translation>
    </message>
</context>
</TS>
