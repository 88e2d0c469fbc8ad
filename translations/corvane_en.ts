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
    <message>
        <source>Certificate renewal is required</source>
        <translation>The certificate “%@” needs to be renewed.</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Preferences</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Left Setting Description</source>
        <translation>Reminders before a certificate expires and the list of installed certificates are in the settings: press </translation>
    </message>
    <message>
        <source>Right Setting Description</source>
        <translation> Settings below.</translation>
    </message>
    <message>
        <source>Client certificates for this device, from application to renewal.</source>
        <translation>Client certificates for this device, from application to renewal.</translation>
    </message>
    <message>
        <source>What would you like to do?</source>
        <translation>What would you like to do?</translation>
    </message>
    <message>
        <source>Apply for a client certificate, follow your applications, or look up the APIDs of this device.</source>
        <translation>Apply for a client certificate, follow your applications, or look up the APIDs of this device.</translation>
    </message>
    <message>
        <source>Apply for a certificate</source>
        <translation>Apply or renew</translation>
    </message>
    <message>
        <source>Request a client certificate from your organization's server, or renew one you already have.</source>
        <translation>Get a client certificate from your organization's server, or renew one you have.</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>APID</source>
        <translation>APID</translation>
    </message>
    <message>
        <source>What the server knows this device and user by.</source>
        <translation>What the server knows this device and user by.</translation>
    </message>
    <message>
        <source>System keychain</source>
        <translation>System keychain</translation>
    </message>
    <message>
        <source>Login keychain</source>
        <translation>Login keychain</translation>
    </message>
    <message>
        <source>Applications awaiting approval</source>
        <translation>Applications awaiting approval</translation>
    </message>
    <message>
        <source>See what became of your applications, or withdraw one.</source>
        <translation>See what became of your applications, or withdraw one.</translation>
    </message>
    <message>
        <source>Show all applications</source>
        <translation>Show all applications</translation>
    </message>
    <message>
        <source>WAITING APPROVAL</source>
        <translation>Waiting for approval</translation>
    </message>
    <message>
        <source>WITHDRAWN</source>
        <translation>Withdrawn</translation>
    </message>
    <message>
        <source>REJECTED</source>
        <translation>Rejected</translation>
    </message>
    <message>
        <source>FAILURE</source>
        <translation>Failed</translation>
    </message>
</context>
</TS>
