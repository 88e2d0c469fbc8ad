<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Localizable</name>
    <message>
        <source>launch_failed</source>
        <translation>Corvane could not start.</translation>
    </message>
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
    <message>
        <source>An administrator will look at it. You can follow it on the start screen.</source>
        <translation>An administrator will look at it. You can follow it on the start screen.</translation>
    </message>
    <message>
        <source>Application</source>
        <translation>Application</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>At most 1024 characters.</source>
        <translation>At most 1024 characters.</translation>
    </message>
    <message>
        <source>Back to Top</source>
        <translation>Back to Top</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Certificate</source>
        <translation>Certificate</translation>
    </message>
    <message>
        <source>Certificate authorities offered by the server</source>
        <translation>Certificate authorities offered by the server</translation>
    </message>
    <message>
        <source>Certificate store</source>
        <translation>Certificate store</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Application date</source>
        <translation>Application date</translation>
    </message>
    <message>
        <source>Check what will be sent. Go back to change anything.</source>
        <translation>Check what will be sent. Go back to change anything.</translation>
    </message>
    <message>
        <source>Choose the keychain that receives the certificate and its private key.</source>
        <translation>Choose the keychain that receives the certificate and its private key.</translation>
    </message>
    <message>
        <source>Confirm Content</source>
        <translation>Confirm Content</translation>
    </message>
    <message>
        <source>Connect to the server</source>
        <translation>Connect to the server</translation>
    </message>
    <message>
        <source>Corvane asks the server for your certificate and installs it. This takes a few seconds.</source>
        <translation>Corvane asks the server for your certificate and installs it. This takes a few seconds.</translation>
    </message>
    <message>
        <source>Corvane trusts these certificate authorities from now on.</source>
        <translation>Corvane trusts these certificate authorities from now on.</translation>
    </message>
    <message>
        <source>Destination Email Address</source>
        <translation>Notification email</translation>
    </message>
    <message>
        <source>Device note</source>
        <translation>Device note</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>Email address</source>
        <translation>Email address</translation>
    </message>
    <message>
        <source>Enter the address of your organization's enrollment server and its HTTPS port.</source>
        <translation>Enter the address of your organization's enrollment server and its HTTPS port.</translation>
    </message>
    <message>
        <source>Expires</source>
        <translation>Expires</translation>
    </message>
    <message>
        <source>For every user of this computer. An administrator approves the installation.</source>
        <translation>For every user of this computer. An administrator approves the installation.</translation>
    </message>
    <message>
        <source>For you only. Applications you run use it.</source>
        <translation>For you only. Applications you run use it.</translation>
    </message>
    <message>
        <source>HTTPS port</source>
        <translation>HTTPS port</translation>
    </message>
    <message>
        <source>In progress</source>
        <translation>In progress</translation>
    </message>
    <message>
        <source>Input User ID/Password</source>
        <translation>Input User ID/Password</translation>
    </message>
    <message>
        <source>Installation</source>
        <translation>Installation</translation>
    </message>
    <message>
        <source>Installing your certificate</source>
        <translation>Installing your certificate</translation>
    </message>
    <message>
        <source>Invitation Code</source>
        <translation>Invitation Code</translation>
    </message>
    <message>
        <source>Invitation code</source>
        <translation>Invitation code</translation>
    </message>
    <message>
        <source>Issued by</source>
        <translation>Issued by</translation>
    </message>
    <message>
        <source>Issued to</source>
        <translation>Issued to</translation>
    </message>
    <message>
        <source>Log on with the user ID and password your organization gave you.</source>
        <translation>Log on with the user ID and password your organization gave you.</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>No certificate could be read from the server's download. Open the download page to install the server's certificate authority yourself.</source>
        <translation>No certificate could be read from the server's download. Open the download page to install the server's certificate authority yourself.</translation>
    </message>
    <message>
        <source>Open download page</source>
        <translation>Open download page</translation>
    </message>
    <message>
        <source>Opens the server's certificate download page in your web browser.</source>
        <translation>Opens the server's certificate download page in your web browser.</translation>
    </message>
    <message>
        <source>Opens the settings window.</source>
        <translation>Opens the settings window.</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Reason</source>
        <translation>Reason</translation>
    </message>
    <message>
        <source>Reason for Apply</source>
        <translation>Reason for Apply</translation>
    </message>
    <message>
        <source>SHA-256 fingerprint</source>
        <translation>SHA-256 fingerprint</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>Server address</source>
        <translation>Server address</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Skip</translation>
    </message>
    <message>
        <source>Start using procedures</source>
        <translation>Start using procedures</translation>
    </message>
    <message>
        <source>Steps</source>
        <translation>Steps</translation>
    </message>
    <message>
        <source>Tell the administrator why you need the certificate.</source>
        <translation>Tell the administrator why you need the certificate.</translation>
    </message>
    <message>
        <source>The certificate authority could not be saved, so Corvane does not trust it. Nothing was changed.</source>
        <translation>The certificate authority could not be saved, so Corvane does not trust it. Nothing was changed.</translation>
    </message>
    <message>
        <source>The certificate can be requested now. Start using procedures to install it on this computer.</source>
        <translation>The certificate can be requested now. Start using procedures to install it on this computer.</translation>
    </message>
    <message>
        <source>The certificate is installed</source>
        <translation>The certificate is installed</translation>
    </message>
    <message>
        <source>The download page could not be opened. Open %1 in your web browser.</source>
        <translation>The download page could not be opened. Open %1 in your web browser.</translation>
    </message>
    <message>
        <source>The server asks for the invitation code your administrator sent you.</source>
        <translation>The server asks for the invitation code your administrator sent you.</translation>
    </message>
    <message>
        <source>The server sends news of your application to this address.</source>
        <translation>The server sends news of your application to this address.</translation>
    </message>
    <message>
        <source>The server's certificate authority is not trusted</source>
        <translation>The server's certificate authority is not trusted</translation>
    </message>
    <message>
        <source>This computer does not trust the certificate authority of the server. Trust it for Corvane only if its SHA-256 fingerprint matches the one your administrator gave you.</source>
        <translation>This computer does not trust the certificate authority of the server. Trust it for Corvane only if its SHA-256 fingerprint matches the one your administrator gave you.</translation>
    </message>
    <message>
        <source>Trust</source>
        <translation>Trust</translation>
    </message>
    <message>
        <source>Trust the server's certificate authority?</source>
        <translation>Trust the server's certificate authority?</translation>
    </message>
    <message>
        <source>User ID</source>
        <translation>User ID</translation>
    </message>
    <message>
        <source>User ID/Password</source>
        <translation>User ID/Password</translation>
    </message>
    <message>
        <source>Valid from %1 to %2</source>
        <translation>Valid from %1 to %2</translation>
    </message>
    <message>
        <source>Validity</source>
        <translation>Validity</translation>
    </message>
    <message>
        <source>Where should the certificate go?</source>
        <translation>Where should the certificate go?</translation>
    </message>
    <message>
        <source>You can use it now. Corvane reminds you before it expires.</source>
        <translation>You can use it now. Corvane reminds you before it expires.</translation>
    </message>
    <message>
        <source>Your application was approved</source>
        <translation>Your application was approved</translation>
    </message>
    <message>
        <source>Your application was sent</source>
        <translation>Your application was sent</translation>
    </message>
    <message>
        <source>No application was sent</source>
        <translation>No application was sent</translation>
    </message>
    <message>
        <source>The server has no enrollment settings for this user. Ask your administrator to set them up, then apply again.</source>
        <translation>The server has no enrollment settings for this user. Ask your administrator to set them up, then apply again.</translation>
    </message>
    <message>
        <source>Your organization asks for a note about this device (at most 32 characters).</source>
        <translation>Your organization asks for a note about this device (at most 32 characters).</translation>
    </message>
    <message>
        <source>user</source>
        <translation>Login keychain</translation>
    </message>
    <message>
        <source>system</source>
        <translation>System keychain</translation>
    </message>
    <message>
        <source>apply_mail_error</source>
        <translation>The email address is not valid. Check it and try again.</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>caution_ok</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>current step</source>
        <translation>current step</translation>
    </message>
    <message>
        <source>enroll_title</source>
        <translation>The application was approved at once</translation>
    </message>
    <message>
        <source>message_not_install_cert</source>
        <translation>The certificate of the server “%@” is not trusted.</translation>
    </message>
    <message>
        <source>reason_not_install_cert</source>
        <translation>The server's certificate authority may not be installed on this computer. Continue to look at the server's certificate authorities and decide whether to trust them.</translation>
    </message>
    <message>
        <source>registration_setting_invalid</source>
        <translation>The server has no enrollment settings for this user. Contact your administrator.</translation>
    </message>
    <message>
        <source>title_not_install_cert</source>
        <translation>The server cannot be verified</translation>
    </message>
    <message>
        <source>Confirm approval status</source>
        <translation>Confirm approval status</translation>
    </message>
    <message>
        <source>Withdrawn application</source>
        <translation>Withdraw application</translation>
    </message>
    <message>
        <source>Reapply</source>
        <translation>Apply again</translation>
    </message>
    <message>
        <source>Delete application</source>
        <translation>Delete application</translation>
    </message>
    <message>
        <source>Approval Confirmation</source>
        <translation>Approval Confirmation</translation>
    </message>
    <message>
        <source>Let&apos;s confirms the approval status and complete the procedure</source>
        <translation>Confirm the approval status and complete the procedure.</translation>
    </message>
    <message>
        <source>Your application has been withdrawn</source>
        <translation>Your application has been withdrawn.</translation>
    </message>
    <message>
        <source>Your application has been rejected by the administrator</source>
        <translation>Your application has been rejected by the administrator.</translation>
    </message>
    <message>
        <source>Delete of application</source>
        <translation>Delete application</translation>
    </message>
    <message>
        <source>Delete the selected application. Is it OK?</source>
        <translation>The selected application will be deleted. Is that OK?</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Withdrawal of application</source>
        <translation>Withdraw application</translation>
    </message>
    <message>
        <source>Withdraw the selected application. Is it OK?</source>
        <translation>The selected application will be withdrawn. Is that OK?</translation>
    </message>
    <message>
        <source>Withdrawal</source>
        <translation>Withdraw</translation>
    </message>
    <message>
        <source>This application is currently pending approval.</source>
        <translation>This application is currently pending approval.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>This application has been rejected by the administrator.</source>
        <translation>This application has been rejected by the administrator.</translation>
    </message>
    <message>
        <source>This application has been withdrawn.</source>
        <translation>This application has been withdrawn.</translation>
    </message>
    <message>
        <source>INSTALLED</source>
        <translation>Installed</translation>
    </message>
    <message>
        <source>Apply: Application has withdrawn</source>
        <translation>Apply: Application has withdrawn</translation>
    </message>
    <message>
        <source>Choose an application to confirm its approval status, withdraw it or apply again.</source>
        <translation>Choose an application to confirm its approval status, withdraw it or apply again.</translation>
    </message>
    <message>
        <source>Log on with the password of the user ID you applied with.</source>
        <translation>Log on with the password of the user ID you applied with.</translation>
    </message>
    <message>
        <source>Log on again with the user ID of the application.</source>
        <translation>Log on again with the user ID of the application.</translation>
    </message>
    <message>
        <source>Your application was approved. Start using procedures to install the certificate on this computer.</source>
        <translation>Your application was approved. Start using procedures to install the certificate on this computer.</translation>
    </message>
    <message>
        <source>The application could not be deleted because the certificate stores could not be read or written.</source>
        <translation>The application could not be deleted because the certificate stores could not be read or written.</translation>
    </message>
    <message>
        <source>Input Password</source>
        <translation>Enter Password</translation>
    </message>
    <message>
        <source>Renew a certificate</source>
        <translation>Renew a certificate</translation>
    </message>
    <message>
        <source>Choose the certificate to renew, or apply for a new one.</source>
        <translation>Choose the certificate to renew, or apply for a new one.</translation>
    </message>
    <message>
        <source>Renew</source>
        <translation>Renew</translation>
    </message>
    <message>
        <source>Apply for a new certificate</source>
        <translation>Apply for a new certificate</translation>
    </message>
    <message>
        <source>Request another certificate instead of renewing one of these.</source>
        <translation>Request another certificate instead of renewing one of these.</translation>
    </message>
    <message>
        <source>New application</source>
        <translation>New application</translation>
    </message>
    <message>
        <source>Certificate to renew</source>
        <translation>Certificate to renew</translation>
    </message>
    <message>
        <source>Expired</source>
        <translation>Expired</translation>
    </message>
    <message>
        <source>ExpireRemaining</source>
        <translation>Renewal due: %ld days left</translation>
    </message>
    <message>
        <source>Expiration</source>
        <translation>Valid until %@</translation>
    </message>
    <message>
        <source>Log on with the password of the user ID this certificate was issued to.</source>
        <translation>Log on with the password of the user ID this certificate was issued to.</translation>
    </message>
    <message>
        <source>CVHelperTool is trying to install certificate to System Keychain.</source>
        <translation>Corvane is trying to install a certificate into the System keychain.</translation>
    </message>
    <message>
        <source>CVHelperTool is trying to remove certificate from System Keychain.</source>
        <translation>Corvane is trying to remove a certificate from the System keychain.</translation>
    </message>
    <message>
        <source>Reminders</source>
        <translation>Reminders</translation>
    </message>
    <message>
        <source>Certificates installed from now on remind you with these settings. A certificate already installed keeps its own: change them from its row in the certificate list.</source>
        <translation>Certificates installed from now on remind you with these settings. A certificate already installed keeps its own: change them from its row in the certificate list.</translation>
    </message>
    <message>
        <source>Notify when the certificate expires</source>
        <translation>Notify when the certificate expires</translation>
    </message>
    <message>
        <source>Notify before the certificate expires</source>
        <translation>Notify before the certificate expires</translation>
    </message>
    <message>
        <source>day before</source>
        <translation>days before expiry</translation>
    </message>
    <message>
        <source>Days before expiry</source>
        <translation>Days before expiry</translation>
    </message>
    <message>
        <source>Up and Down change the number of days.</source>
        <translation>Up and Down change the number of days.</translation>
    </message>
    <message>
        <source>Reminder settings</source>
        <translation>Reminder settings</translation>
    </message>
    <message>
        <source>Apply for its renewal now. The new certificate replaces this one once it is installed.</source>
        <translation>Apply for its renewal now. The new certificate replaces this one once it is installed.</translation>
    </message>
    <message>
        <source>This URL is not available</source>
        <translation>This link cannot be used. It may be incomplete or damaged; ask your administrator for a new one.</translation>
    </message>
    <message>
        <source>No certificates are currently installed</source>
        <translation>No certificates are currently installed</translation>
    </message>
    <message>
        <source>Certificates</source>
        <translation>Certificates</translation>
    </message>
    <message>
        <source>Notification</source>
        <translation>Notifications</translation>
    </message>
    <message>
        <source>Support</source>
        <translation>Support</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Installed certificates</source>
        <translation>Installed certificates</translation>
    </message>
    <message>
        <source>The certificates Corvane installed on this computer. Use a row's menu to delete one or to set its reminders.</source>
        <translation>The certificates Corvane installed on this computer. Use a row's menu to delete one or to set its reminders.</translation>
    </message>
    <message>
        <source>Corvane could not read a certificate store. The list may be incomplete; the activity log has the details.</source>
        <translation>Corvane could not read a certificate store. The list may be incomplete; the activity log has the details.</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>Contextual Menu</source>
        <translation>More actions</translation>
    </message>
    <message>
        <source>delete</source>
        <translation>Delete…</translation>
    </message>
    <message>
        <source>localNotification_settings</source>
        <translation>Reminder settings…</translation>
    </message>
    <message>
        <source>confirm</source>
        <translation>Delete this certificate?</translation>
    </message>
    <message>
        <source>delete_confirm</source>
        <translation>The certificate and its private key are removed from the keychain, and its reminders are cancelled. This cannot be undone.</translation>
    </message>
    <message>
        <source>The certificate is no longer in the keychain.</source>
        <translation>The certificate is no longer in the keychain.</translation>
    </message>
    <message>
        <source>The certificate stores could not be read.</source>
        <translation>The certificate stores could not be read.</translation>
    </message>
    <message>
        <source>The certificate could not be deleted.</source>
        <translation>The certificate could not be deleted.</translation>
    </message>
    <message>
        <source>The certificate stores could not be read. Nothing was deleted.</source>
        <translation>The certificate stores could not be read. Nothing was deleted.</translation>
    </message>
    <message>
        <source>The helper for the System keychain did not answer. The certificate may still be there.</source>
        <translation>The helper for the System keychain did not answer. The certificate may still be there.</translation>
    </message>
    <message>
        <source>This page is not available in this version.</source>
        <translation>This page is not available in this version.</translation>
    </message>
    <message>
        <source>Certificate hierarchy</source>
        <translation>Certificate hierarchy</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>Subject</translation>
    </message>
    <message>
        <source>Issuer</source>
        <translation>Issuer</translation>
    </message>
    <message>
        <source>Not valid before</source>
        <translation>Not valid before</translation>
    </message>
    <message>
        <source>Not valid after</source>
        <translation>Not valid after</translation>
    </message>
    <message>
        <source>Public key</source>
        <translation>Public key</translation>
    </message>
    <message>
        <source>SHA-1 fingerprint</source>
        <translation>SHA-1 fingerprint</translation>
    </message>
    <message>
        <source>%1, %2 bits</source>
        <translation>%1, %2 bits</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>This certificate has expired</source>
        <translation>This certificate has expired</translation>
    </message>
    <message>
        <source>Corvane reminders</source>
        <translation>Corvane reminders</translation>
    </message>
    <message>
        <source>Reminds you of expiring certificates while Corvane is closed</source>
        <translation>Reminds you of expiring certificates while Corvane is closed</translation>
    </message>
    <message>
        <source>The version of Corvane, the libraries it is built on, and diagnostic information for your help desk.</source>
        <translation>The version of Corvane, the libraries it is built on, and diagnostic information for your help desk.</translation>
    </message>
    <message>
        <source>Version Format</source>
        <translation>Version %@</translation>
    </message>
    <message>
        <source>Copyright</source>
        <translation>© 2025 Velmora. All rights reserved.</translation>
    </message>
    <message>
        <source>Privacy Policy</source>
        <translation>Privacy Policy</translation>
    </message>
    <message>
        <source>Opens the privacy policy in your web browser.</source>
        <translation>Opens the privacy policy in your web browser.</translation>
    </message>
    <message>
        <source>Acknowledgements</source>
        <translation>Acknowledgements</translation>
    </message>
    <message>
        <source>Opens the list of the libraries Corvane uses, with their licences.</source>
        <translation>Opens the list of the libraries Corvane uses, with their licences.</translation>
    </message>
    <message>
        <source>Diagnostic information</source>
        <translation>Diagnostic information</translation>
    </message>
    <message>
        <source>Makes an archive of the activity log and of this device's details for your help desk. It holds no passwords and no keys.</source>
        <translation>Makes an archive of the activity log and of this device's details for your help desk. It holds no passwords and no keys.</translation>
    </message>
    <message>
        <source>Making the diagnostic information</source>
        <translation>Making the diagnostic information</translation>
    </message>
    <message>
        <source>Create diagnostic information</source>
        <translation>Create diagnostic information</translation>
    </message>
    <message>
        <source>Diagnostic information that you send includes information of your devices and usage situation of the application. We do not use those information for identifying users. We use the diagnostic information to improve stability of our applications and the quality of our services. All of the information is used on the basis of our Privacy Policy.</source>
        <translation>Diagnostic information that you send includes information about your device and how you use the application. We do not use it to identify you. We use it to improve the stability of our applications and the quality of our services, always in accordance with our Privacy Policy.</translation>
    </message>
    <message>
        <source>The diagnostic information could not be saved</source>
        <translation>The diagnostic information could not be saved</translation>
    </message>
    <message>
        <source>Nothing was changed there. Choose a folder you can write to and try again.</source>
        <translation>Nothing was changed there. Choose a folder you can write to and try again.</translation>
    </message>
    <message>
        <source>It could not be opened</source>
        <translation>It could not be opened</translation>
    </message>
    <message>
        <source>The server knows you on this device by the login APID and this device by the System APID. Your help desk may ask for them.</source>
        <translation>The server knows you on this device by the login APID and this device by the System APID. Your help desk may ask for them.</translation>
    </message>
    <message>
        <source>The APIDs are on the clipboard.</source>
        <translation>The APIDs are on the clipboard.</translation>
    </message>
    <message>
        <source>Send by Email</source>
        <translation>Send by Email</translation>
    </message>
    <message>
        <source>Writes a new mail that holds both APIDs.</source>
        <translation>Writes a new mail that holds both APIDs.</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Copies both APIDs to the clipboard.</source>
        <translation>Copies both APIDs to the clipboard.</translation>
    </message>
    <message>
        <source>APIDTextCopy</source>
        <translation>Login APID: %@
System APID: %@</translation>
    </message>
    <message>
        <source>APID Email Subject</source>
        <translation>Corvane APIDs</translation>
    </message>
    <message>
        <source>Send both APIDs to your help desk when it asks for them: they tell it which device and which user a request came from.</source>
        <translation>Send both APIDs to your help desk when it asks for them: they tell it which device and which user a request came from.</translation>
    </message>
    <message>
        <source>The CA certificates remembered for the SCEP servers cannot be read.</source>
        <translation>The CA certificates remembered for the SCEP servers cannot be read.</translation>
    </message>
    <message>
        <source>The new CA certificate of the SCEP server was not accepted.</source>
        <translation>The new CA certificate of the SCEP server was not accepted.</translation>
    </message>
    <message>
        <source>The server's CA certificate has changed</source>
        <translation>The server's CA certificate has changed</translation>
    </message>
    <message>
        <source>Corvane knows another CA certificate for this server. Go on only if your administrator has announced a new CA: otherwise someone may be posing as the server.</source>
        <translation>Corvane knows another CA certificate for this server. Go on only if your administrator has announced a new CA: otherwise someone may be posing as the server.</translation>
    </message>
    <message>
        <source>Remembered CA (SHA-256):</source>
        <translation>Remembered CA (SHA-256):</translation>
    </message>
    <message>
        <source>New CA (SHA-256):</source>
        <translation>New CA (SHA-256):</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Use the new CA</source>
        <translation>Use the new CA</translation>
    </message>
    <message>
        <source>profile_unusable</source>
        <translation>The server's answer is not an enrollment profile. Please try again later or contact your administrator.</translation>
    </message>
</context>
</TS>
