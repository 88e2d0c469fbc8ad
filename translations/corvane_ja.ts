<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>Localizable</name>
    <message>
        <source>launch_failed</source>
        <translation>Corvane を起動できませんでした。</translation>
    </message>
    <message>
        <source>open</source>
        <translation>開く</translation>
    </message>
    <message>
        <source>Corvane</source>
        <translation>Corvane</translation>
    </message>
    <message>
        <source>login_other_failed</source>
        <translation>サーバーの応答を読み取れませんでした。しばらくしてからもう一度お試しください。</translation>
    </message>
    <message>
        <source>login_failed</source>
        <translation>ログオンに失敗しました。ユーザーIDとパスワードを確認してください。</translation>
    </message>
    <message>
        <source>orbisv_stopped</source>
        <translation>申請サービスが停止しています。管理者にお問い合わせください。</translation>
    </message>
    <message>
        <source>orbisv_stopped_other</source>
        <translation>申請サービスが停止しているか、エラーが発生しています。管理者にお問い合わせください。</translation>
    </message>
    <message>
        <source>session_timeout</source>
        <translation>セッションの有効期限が切れました。もう一度ログオンしてください。</translation>
    </message>
    <message>
        <source>devicecheck_error</source>
        <translation>サーバーがこの端末を受け付けませんでした。</translation>
    </message>
    <message>
        <source>unauthorized</source>
        <translation>このサービスを利用する権限がありません。</translation>
    </message>
    <message>
        <source>connect_failed</source>
        <translation>サーバーに接続できませんでした。アドレスとポートを確認してください。</translation>
    </message>
    <message>
        <source>connect_not_orbisv</source>
        <translation>サーバーと安全に接続できませんでした。アドレスが組織の申請サーバーであることを確認してください。</translation>
    </message>
    <message>
        <source>Failed get CA certificate.</source>
        <translation>証明書発行サーバーに接続できませんでした。ネットワーク接続を確認して、もう一度お試しください。</translation>
    </message>
    <message>
        <source>Certificate renewal is required</source>
        <translation>証明書「%@」の更新が必要です。</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>表示</translation>
    </message>
    <message>
        <source>error</source>
        <translation>エラー</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>戻る</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>環境設定</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>Left Setting Description</source>
        <translation>期限切れ前の通知やインストール済み証明書の一覧は、</translation>
    </message>
    <message>
        <source>Right Setting Description</source>
        <translation> 下の「設定」で確認できます。</translation>
    </message>
    <message>
        <source>Client certificates for this device, from application to renewal.</source>
        <translation>この端末のクライアント証明書を、申請から更新まで。</translation>
    </message>
    <message>
        <source>What would you like to do?</source>
        <translation>実行する操作を選んでください</translation>
    </message>
    <message>
        <source>Apply for a client certificate, follow your applications, or look up the APIDs of this device.</source>
        <translation>クライアント証明書の申請、申請状況の確認、この端末のAPIDの確認ができます。</translation>
    </message>
    <message>
        <source>Apply for a certificate</source>
        <translation>証明書を申請する</translation>
    </message>
    <message>
        <source>Request a client certificate from your organization's server, or renew one you already have.</source>
        <translation>組織のサーバーにクライアント証明書を申請します。お持ちの証明書の更新もこちらから行えます。</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>開始</translation>
    </message>
    <message>
        <source>APID</source>
        <translation>APID</translation>
    </message>
    <message>
        <source>What the server knows this device and user by.</source>
        <translation>サーバーがこの端末と利用者を識別する文字列です。</translation>
    </message>
    <message>
        <source>System keychain</source>
        <translation>システムキーチェーン</translation>
    </message>
    <message>
        <source>Login keychain</source>
        <translation>ログインキーチェーン</translation>
    </message>
    <message>
        <source>Applications awaiting approval</source>
        <translation>承認待ちの申請</translation>
    </message>
    <message>
        <source>See what became of your applications, or withdraw one.</source>
        <translation>申請の結果を確認したり、申請を取り下げたりできます。</translation>
    </message>
    <message>
        <source>Show all applications</source>
        <translation>すべての申請を表示</translation>
    </message>
    <message>
        <source>WAITING APPROVAL</source>
        <translation>承認待ち</translation>
    </message>
    <message>
        <source>WITHDRAWN</source>
        <translation>取り下げ済み</translation>
    </message>
    <message>
        <source>REJECTED</source>
        <translation>却下</translation>
    </message>
    <message>
        <source>FAILURE</source>
        <translation>失敗</translation>
    </message>
    <message>
        <source>An administrator will look at it. You can follow it on the start screen.</source>
        <translation>管理者が確認します。スタート画面で状況を確認できます。</translation>
    </message>
    <message>
        <source>Application</source>
        <translation>申請</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>申請する</translation>
    </message>
    <message>
        <source>At most 1024 characters.</source>
        <translation>1024文字まで入力できます。</translation>
    </message>
    <message>
        <source>Back to Top</source>
        <translation>トップに戻る</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>Certificate</source>
        <translation>証明書</translation>
    </message>
    <message>
        <source>Certificate authorities offered by the server</source>
        <translation>サーバーが提示した認証局</translation>
    </message>
    <message>
        <source>Certificate store</source>
        <translation>証明書の保存先</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状態</translation>
    </message>
    <message>
        <source>Application date</source>
        <translation>申請日</translation>
    </message>
    <message>
        <source>Check what will be sent. Go back to change anything.</source>
        <translation>送信する内容を確認してください。変更するには戻ってください。</translation>
    </message>
    <message>
        <source>Choose the keychain that receives the certificate and its private key.</source>
        <translation>証明書と秘密鍵を保存するキーチェーンを選んでください。</translation>
    </message>
    <message>
        <source>Confirm Content</source>
        <translation>内容の確認</translation>
    </message>
    <message>
        <source>Connect to the server</source>
        <translation>サーバーに接続</translation>
    </message>
    <message>
        <source>Corvane asks the server for your certificate and installs it. This takes a few seconds.</source>
        <translation>Corvane がサーバーに証明書を要求してインストールしています。数秒かかります。</translation>
    </message>
    <message>
        <source>Corvane trusts these certificate authorities from now on.</source>
        <translation>今後、Corvane はこれらの認証局を信頼します。</translation>
    </message>
    <message>
        <source>Destination Email Address</source>
        <translation>通知先メールアドレス</translation>
    </message>
    <message>
        <source>Device note</source>
        <translation>デバイスのメモ</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>完了</translation>
    </message>
    <message>
        <source>Email address</source>
        <translation>メールアドレス</translation>
    </message>
    <message>
        <source>Enter the address of your organization's enrollment server and its HTTPS port.</source>
        <translation>組織の証明書発行サーバーのアドレスと HTTPS ポートを入力してください。</translation>
    </message>
    <message>
        <source>Expires</source>
        <translation>有効期限</translation>
    </message>
    <message>
        <source>For every user of this computer. An administrator approves the installation.</source>
        <translation>このコンピューターのすべてのユーザー用です。インストールには管理者の承認が必要です。</translation>
    </message>
    <message>
        <source>For you only. Applications you run use it.</source>
        <translation>あなた専用です。あなたが実行するアプリケーションが使用します。</translation>
    </message>
    <message>
        <source>HTTPS port</source>
        <translation>HTTPS ポート</translation>
    </message>
    <message>
        <source>In progress</source>
        <translation>処理中</translation>
    </message>
    <message>
        <source>Input User ID/Password</source>
        <translation>ユーザーID/パスワードの入力</translation>
    </message>
    <message>
        <source>Installation</source>
        <translation>インストール</translation>
    </message>
    <message>
        <source>Installing your certificate</source>
        <translation>証明書をインストールしています</translation>
    </message>
    <message>
        <source>Invitation Code</source>
        <translation>招待コード</translation>
    </message>
    <message>
        <source>Invitation code</source>
        <translation>招待コード</translation>
    </message>
    <message>
        <source>Issued by</source>
        <translation>発行者</translation>
    </message>
    <message>
        <source>Issued to</source>
        <translation>発行先</translation>
    </message>
    <message>
        <source>Log on with the user ID and password your organization gave you.</source>
        <translation>組織から通知されたユーザーIDとパスワードでログオンしてください。</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名前</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>次へ</translation>
    </message>
    <message>
        <source>No certificate could be read from the server's download. Open the download page to install the server's certificate authority yourself.</source>
        <translation>サーバーからダウンロードした内容から証明書を読み取れませんでした。ダウンロードページを開いて、サーバーの認証局をご自身でインストールしてください。</translation>
    </message>
    <message>
        <source>Open download page</source>
        <translation>ダウンロードページを開く</translation>
    </message>
    <message>
        <source>Opens the server's certificate download page in your web browser.</source>
        <translation>サーバーの証明書ダウンロードページを Web ブラウザーで開きます。</translation>
    </message>
    <message>
        <source>Opens the settings window.</source>
        <translation>設定ウインドウを開きます。</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>パスワード</translation>
    </message>
    <message>
        <source>Reason</source>
        <translation>申請理由</translation>
    </message>
    <message>
        <source>Reason for Apply</source>
        <translation>申請理由</translation>
    </message>
    <message>
        <source>SHA-256 fingerprint</source>
        <translation>SHA-256 フィンガープリント</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>シリアル番号</translation>
    </message>
    <message>
        <source>Server address</source>
        <translation>サーバーアドレス</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>スキップ</translation>
    </message>
    <message>
        <source>Start using procedures</source>
        <translation>利用開始手続き</translation>
    </message>
    <message>
        <source>Steps</source>
        <translation>手順</translation>
    </message>
    <message>
        <source>Tell the administrator why you need the certificate.</source>
        <translation>証明書が必要な理由を管理者に伝えてください。</translation>
    </message>
    <message>
        <source>The certificate authority could not be saved, so Corvane does not trust it. Nothing was changed.</source>
        <translation>認証局を保存できなかったため、Corvane はこの認証局を信頼していません。変更は行われていません。</translation>
    </message>
    <message>
        <source>The certificate can be requested now. Start using procedures to install it on this computer.</source>
        <translation>証明書をすぐに要求できます。利用開始手続きを行って、このコンピューターにインストールしてください。</translation>
    </message>
    <message>
        <source>The certificate is installed</source>
        <translation>証明書をインストールしました</translation>
    </message>
    <message>
        <source>The download page could not be opened. Open %1 in your web browser.</source>
        <translation>ダウンロードページを開けませんでした。Web ブラウザーで %1 を開いてください。</translation>
    </message>
    <message>
        <source>The server asks for the invitation code your administrator sent you.</source>
        <translation>管理者から送られた招待コードを入力してください。</translation>
    </message>
    <message>
        <source>The server sends news of your application to this address.</source>
        <translation>申請の状況はこのアドレスに通知されます。</translation>
    </message>
    <message>
        <source>The server's certificate authority is not trusted</source>
        <translation>サーバーの認証局が信頼されていません</translation>
    </message>
    <message>
        <source>This computer does not trust the certificate authority of the server. Trust it for Corvane only if its SHA-256 fingerprint matches the one your administrator gave you.</source>
        <translation>このコンピューターはサーバーの認証局を信頼していません。SHA-256 フィンガープリントが管理者から知らされたものと一致する場合にのみ、Corvane で信頼してください。</translation>
    </message>
    <message>
        <source>Trust</source>
        <translation>信頼する</translation>
    </message>
    <message>
        <source>Trust the server's certificate authority?</source>
        <translation>サーバーの認証局を信頼しますか?</translation>
    </message>
    <message>
        <source>User ID</source>
        <translation>ユーザーID</translation>
    </message>
    <message>
        <source>User ID/Password</source>
        <translation>ユーザーID/パスワード</translation>
    </message>
    <message>
        <source>Valid from %1 to %2</source>
        <translation>%1 から %2 まで有効</translation>
    </message>
    <message>
        <source>Validity</source>
        <translation>有効期間</translation>
    </message>
    <message>
        <source>Where should the certificate go?</source>
        <translation>証明書の保存先を選んでください</translation>
    </message>
    <message>
        <source>You can use it now. Corvane reminds you before it expires.</source>
        <translation>すぐに使用できます。有効期限が近づくと Corvane がお知らせします。</translation>
    </message>
    <message>
        <source>Your application was approved</source>
        <translation>申請が承認されました</translation>
    </message>
    <message>
        <source>Your application was sent</source>
        <translation>申請を送信しました</translation>
    </message>
    <message>
        <source>No application was sent</source>
        <translation>申請は送信されていません</translation>
    </message>
    <message>
        <source>The server has no enrollment settings for this user. Ask your administrator to set them up, then apply again.</source>
        <translation>このユーザーの証明書発行設定がサーバーにありません。管理者に設定を依頼してから、もう一度申請してください。</translation>
    </message>
    <message>
        <source>Your organization asks for a note about this device (at most 32 characters).</source>
        <translation>組織からこのデバイスについてのメモを求められています(32文字まで)。</translation>
    </message>
    <message>
        <source>user</source>
        <translation>ログインキーチェーン</translation>
    </message>
    <message>
        <source>system</source>
        <translation>システムキーチェーン</translation>
    </message>
    <message>
        <source>apply_mail_error</source>
        <translation>メールアドレスが正しくありません。確認してもう一度入力してください。</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>caution_ok</source>
        <translation>続ける</translation>
    </message>
    <message>
        <source>current step</source>
        <translation>現在の手順</translation>
    </message>
    <message>
        <source>enroll_title</source>
        <translation>申請はすぐに承認されました</translation>
    </message>
    <message>
        <source>message_not_install_cert</source>
        <translation>サーバー「%@」の証明書は信頼されていません。</translation>
    </message>
    <message>
        <source>reason_not_install_cert</source>
        <translation>このコンピューターにサーバーの認証局がインストールされていない可能性があります。「続ける」を選ぶと、サーバーの認証局を確認して信頼するかどうかを決められます。</translation>
    </message>
    <message>
        <source>registration_setting_invalid</source>
        <translation>このユーザーの証明書発行設定がサーバーにありません。管理者にお問い合わせください。</translation>
    </message>
    <message>
        <source>title_not_install_cert</source>
        <translation>サーバーを確認できません</translation>
    </message>
    <message>
        <source>Confirm approval status</source>
        <translation>承認状況を確認</translation>
    </message>
    <message>
        <source>Withdrawn application</source>
        <translation>申請を取り下げる</translation>
    </message>
    <message>
        <source>Reapply</source>
        <translation>再申請</translation>
    </message>
    <message>
        <source>Delete application</source>
        <translation>申請を削除</translation>
    </message>
    <message>
        <source>Approval Confirmation</source>
        <translation>承認確認</translation>
    </message>
    <message>
        <source>Let&apos;s confirms the approval status and complete the procedure</source>
        <translation>承認状況を確認して、手続きを完了しましょう。</translation>
    </message>
    <message>
        <source>Your application has been withdrawn</source>
        <translation>申請は取り下げられました。</translation>
    </message>
    <message>
        <source>Your application has been rejected by the administrator</source>
        <translation>申請は管理者により却下されました。</translation>
    </message>
    <message>
        <source>Delete of application</source>
        <translation>申請の削除</translation>
    </message>
    <message>
        <source>Delete the selected application. Is it OK?</source>
        <translation>選択した申請を削除します。よろしいですか？</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>削除</translation>
    </message>
    <message>
        <source>Withdrawal of application</source>
        <translation>申請の取り下げ</translation>
    </message>
    <message>
        <source>Withdraw the selected application. Is it OK?</source>
        <translation>選択した申請を取り下げます。よろしいですか？</translation>
    </message>
    <message>
        <source>Withdrawal</source>
        <translation>取り下げる</translation>
    </message>
    <message>
        <source>This application is currently pending approval.</source>
        <translation>この申請は現在承認待ちです。</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>This application has been rejected by the administrator.</source>
        <translation>この申請は管理者により却下されました。</translation>
    </message>
    <message>
        <source>This application has been withdrawn.</source>
        <translation>この申請は取り下げられました。</translation>
    </message>
    <message>
        <source>INSTALLED</source>
        <translation>インストール済み</translation>
    </message>
    <message>
        <source>Apply: Application has withdrawn</source>
        <translation>Apply: Application has withdrawn</translation>
    </message>
    <message>
        <source>Choose an application to confirm its approval status, withdraw it or apply again.</source>
        <translation>申請を選んで、承認状況の確認、取り下げ、再申請を行います。</translation>
    </message>
    <message>
        <source>Log on with the password of the user ID you applied with.</source>
        <translation>申請したユーザーIDのパスワードでログオンしてください。</translation>
    </message>
    <message>
        <source>Log on again with the user ID of the application.</source>
        <translation>申請のユーザーIDでもう一度ログオンします。</translation>
    </message>
    <message>
        <source>Your application was approved. Start using procedures to install the certificate on this computer.</source>
        <translation>申請は承認されました。利用開始手続きを行い、このコンピューターに証明書をインストールしてください。</translation>
    </message>
    <message>
        <source>The application could not be deleted because the certificate stores could not be read or written.</source>
        <translation>証明書ストアを読み書きできなかったため、申請を削除できませんでした。</translation>
    </message>
    <message>
        <source>Input Password</source>
        <translation>パスワードの入力</translation>
    </message>
    <message>
        <source>Renew a certificate</source>
        <translation>証明書の更新</translation>
    </message>
    <message>
        <source>Choose the certificate to renew, or apply for a new one.</source>
        <translation>更新する証明書を選ぶか、新しく申請してください。</translation>
    </message>
    <message>
        <source>Renew</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Apply for a new certificate</source>
        <translation>新しい証明書を申請</translation>
    </message>
    <message>
        <source>Request another certificate instead of renewing one of these.</source>
        <translation>これらを更新せずに、別の証明書を申請します。</translation>
    </message>
    <message>
        <source>New application</source>
        <translation>新規申請</translation>
    </message>
    <message>
        <source>Certificate to renew</source>
        <translation>更新する証明書</translation>
    </message>
    <message>
        <source>Expired</source>
        <translation>期限切れ</translation>
    </message>
    <message>
        <source>ExpireRemaining</source>
        <translation>更新時期です（残り%ld日）</translation>
    </message>
    <message>
        <source>Expiration</source>
        <translation>有効期限: %@</translation>
    </message>
    <message>
        <source>Log on with the password of the user ID this certificate was issued to.</source>
        <translation>この証明書を発行したユーザーIDのパスワードでログオンしてください。</translation>
    </message>
    <message>
        <source>CVHelperTool is trying to install certificate to System Keychain.</source>
        <translation>Corvane がシステムキーチェーンに証明書をインストールしようとしています。</translation>
    </message>
    <message>
        <source>CVHelperTool is trying to remove certificate from System Keychain.</source>
        <translation>Corvane がシステムキーチェーンから証明書を削除しようとしています。</translation>
    </message>
    <message>
        <source>Reminders</source>
        <translation>通知</translation>
    </message>
    <message>
        <source>Certificates installed from now on remind you with these settings. A certificate already installed keeps its own: change them from its row in the certificate list.</source>
        <translation>これからインストールする証明書は、この設定で通知します。インストール済みの証明書には個別の設定があり、証明書一覧の行から変更できます。</translation>
    </message>
    <message>
        <source>Notify when the certificate expires</source>
        <translation>証明書の有効期限が切れたときに通知する</translation>
    </message>
    <message>
        <source>Notify before the certificate expires</source>
        <translation>証明書の有効期限が切れる前に通知する</translation>
    </message>
    <message>
        <source>day before</source>
        <translation>日前</translation>
    </message>
    <message>
        <source>Days before expiry</source>
        <translation>有効期限の何日前に通知するか</translation>
    </message>
    <message>
        <source>Up and Down change the number of days.</source>
        <translation>上下キーで日数を変更します。</translation>
    </message>
    <message>
        <source>Reminder settings</source>
        <translation>通知設定</translation>
    </message>
    <message>
        <source>Apply for its renewal now. The new certificate replaces this one once it is installed.</source>
        <translation>今すぐ更新を申請してください。新しい証明書がインストールされると、この証明書と置き換わります。</translation>
    </message>
    <message>
        <source>This URL is not available</source>
        <translation>このリンクは使用できません。不完全か破損している可能性があります。管理者に新しいリンクを依頼してください。</translation>
    </message>
    <message>
        <source>No certificates are currently installed</source>
        <translation>インストールされている証明書はありません</translation>
    </message>
    <message>
        <source>Certificates</source>
        <translation>証明書</translation>
    </message>
    <message>
        <source>Notification</source>
        <translation>通知</translation>
    </message>
    <message>
        <source>Support</source>
        <translation>サポート</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>情報</translation>
    </message>
    <message>
        <source>Installed certificates</source>
        <translation>インストール済みの証明書</translation>
    </message>
    <message>
        <source>The certificates Corvane installed on this computer. Use a row's menu to delete one or to set its reminders.</source>
        <translation>Corvane がこのコンピュータにインストールした証明書です。行のメニューから削除や通知の設定ができます。</translation>
    </message>
    <message>
        <source>Corvane could not read a certificate store. The list may be incomplete; the activity log has the details.</source>
        <translation>Corvane は証明書ストアを読み取れませんでした。一覧が不完全な可能性があります。詳細は動作ログに記録されています。</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>詳細</translation>
    </message>
    <message>
        <source>Contextual Menu</source>
        <translation>その他の操作</translation>
    </message>
    <message>
        <source>delete</source>
        <translation>削除…</translation>
    </message>
    <message>
        <source>localNotification_settings</source>
        <translation>通知設定…</translation>
    </message>
    <message>
        <source>confirm</source>
        <translation>この証明書を削除しますか？</translation>
    </message>
    <message>
        <source>delete_confirm</source>
        <translation>証明書と秘密鍵をキーチェーンから削除し、通知も取り消します。元に戻すことはできません。</translation>
    </message>
    <message>
        <source>The certificate is no longer in the keychain.</source>
        <translation>証明書はもうキーチェーンにありません。</translation>
    </message>
    <message>
        <source>The certificate stores could not be read.</source>
        <translation>証明書の保存先を読み取れませんでした。</translation>
    </message>
    <message>
        <source>The certificate could not be deleted.</source>
        <translation>証明書を削除できませんでした。</translation>
    </message>
    <message>
        <source>The certificate stores could not be read. Nothing was deleted.</source>
        <translation>証明書の保存先を読み取れなかったため、何も削除していません。</translation>
    </message>
    <message>
        <source>The helper for the System keychain did not answer. The certificate may still be there.</source>
        <translation>システムキーチェーンのヘルパーが応答しませんでした。証明書が残っている可能性があります。</translation>
    </message>
    <message>
        <source>This page is not available in this version.</source>
        <translation>このバージョンではこのページを利用できません。</translation>
    </message>
    <message>
        <source>Certificate hierarchy</source>
        <translation>証明書の階層</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>サブジェクト</translation>
    </message>
    <message>
        <source>Issuer</source>
        <translation>発行者</translation>
    </message>
    <message>
        <source>Not valid before</source>
        <translation>有効期間の開始</translation>
    </message>
    <message>
        <source>Not valid after</source>
        <translation>有効期間の終了</translation>
    </message>
    <message>
        <source>Public key</source>
        <translation>公開鍵</translation>
    </message>
    <message>
        <source>SHA-1 fingerprint</source>
        <translation>SHA-1 フィンガープリント</translation>
    </message>
    <message>
        <source>%1, %2 bits</source>
        <translation>%1、%2 ビット</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
    <message>
        <source>This certificate has expired</source>
        <translation>この証明書は有効期限が切れています</translation>
    </message>
    <message>
        <source>Corvane reminders</source>
        <translation>Corvane リマインダー</translation>
    </message>
    <message>
        <source>Reminds you of expiring certificates while Corvane is closed</source>
        <translation>Corvane を閉じている間も、有効期限が近い証明書をお知らせします</translation>
    </message>
    <message>
        <source>The version of Corvane, the libraries it is built on, and diagnostic information for your help desk.</source>
        <translation>Corvane のバージョン、使用しているライブラリ、ヘルプデスク向けの診断情報です。</translation>
    </message>
    <message>
        <source>Version Format</source>
        <translation>バージョン %@</translation>
    </message>
    <message>
        <source>Copyright</source>
        <translation>© 2025 Velmora. All rights reserved.</translation>
    </message>
    <message>
        <source>Privacy Policy</source>
        <translation>プライバシーポリシー</translation>
    </message>
    <message>
        <source>Opens the privacy policy in your web browser.</source>
        <translation>プライバシーポリシーをウェブブラウザで開きます。</translation>
    </message>
    <message>
        <source>Acknowledgements</source>
        <translation>謝辞</translation>
    </message>
    <message>
        <source>Opens the list of the libraries Corvane uses, with their licences.</source>
        <translation>Corvane が使用しているライブラリとそのライセンスの一覧を開きます。</translation>
    </message>
    <message>
        <source>Diagnostic information</source>
        <translation>診断情報</translation>
    </message>
    <message>
        <source>Makes an archive of the activity log and of this device's details for your help desk. It holds no passwords and no keys.</source>
        <translation>ヘルプデスクに送るため、動作ログとこのデバイスの情報をまとめたアーカイブを作成します。パスワードや鍵は含まれません。</translation>
    </message>
    <message>
        <source>Making the diagnostic information</source>
        <translation>診断情報を作成しています</translation>
    </message>
    <message>
        <source>Create diagnostic information</source>
        <translation>診断情報を作成</translation>
    </message>
    <message>
        <source>Diagnostic information that you send includes information of your devices and usage situation of the application. We do not use those information for identifying users. We use the diagnostic information to improve stability of our applications and the quality of our services. All of the information is used on the basis of our Privacy Policy.</source>
        <translation>送信していただく診断情報には、お使いのデバイスの情報とアプリケーションの利用状況が含まれます。これらの情報をユーザーの特定に使用することはありません。診断情報は、当社アプリケーションの安定性とサービス品質の向上のために、プライバシーポリシーに基づいて利用します。</translation>
    </message>
    <message>
        <source>The diagnostic information could not be saved</source>
        <translation>診断情報を保存できませんでした</translation>
    </message>
    <message>
        <source>Nothing was changed there. Choose a folder you can write to and try again.</source>
        <translation>保存先は変更されていません。書き込みできるフォルダーを選んで、もう一度お試しください。</translation>
    </message>
    <message>
        <source>It could not be opened</source>
        <translation>開けませんでした</translation>
    </message>
    <message>
        <source>The server knows you on this device by the login APID and this device by the System APID. Your help desk may ask for them.</source>
        <translation>サーバーは、このデバイスでのあなたをログインAPIDで、このデバイスをシステムAPIDで識別します。ヘルプデスクから尋ねられることがあります。</translation>
    </message>
    <message>
        <source>The APIDs are on the clipboard.</source>
        <translation>APIDをクリップボードにコピーしました。</translation>
    </message>
    <message>
        <source>Send by Email</source>
        <translation>メールで送信</translation>
    </message>
    <message>
        <source>Writes a new mail that holds both APIDs.</source>
        <translation>両方のAPIDを記載した新しいメールを作成します。</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>コピー</translation>
    </message>
    <message>
        <source>Copies both APIDs to the clipboard.</source>
        <translation>両方のAPIDをクリップボードにコピーします。</translation>
    </message>
    <message>
        <source>APIDTextCopy</source>
        <translation>ログインAPID: %@
システムAPID: %@</translation>
    </message>
    <message>
        <source>APID Email Subject</source>
        <translation>Corvane の APID</translation>
    </message>
    <message>
        <source>Send both APIDs to your help desk when it asks for them: they tell it which device and which user a request came from.</source>
        <translation>ヘルプデスクから求められたら、両方のAPIDを送ってください。どのデバイスのどのユーザーからの依頼かがわかります。</translation>
    </message>
    <message>
        <source>The CA certificates remembered for the SCEP servers cannot be read.</source>
        <translation>SCEP サーバーについて記憶している CA 証明書を読み込めません。</translation>
    </message>
    <message>
        <source>The new CA certificate of the SCEP server was not accepted.</source>
        <translation>SCEP サーバーの新しい CA 証明書は承認されませんでした。</translation>
    </message>
    <message>
        <source>The server's CA certificate has changed</source>
        <translation>サーバーの CA 証明書が変わりました</translation>
    </message>
    <message>
        <source>Corvane knows another CA certificate for this server. Go on only if your administrator has announced a new CA: otherwise someone may be posing as the server.</source>
        <translation>Corvane はこのサーバーについて別の CA 証明書を記憶しています。管理者から新しい CA の案内があった場合にのみ続行してください。そうでない場合、第三者がサーバーになりすましているおそれがあります。</translation>
    </message>
    <message>
        <source>Remembered CA (SHA-256):</source>
        <translation>記憶している CA (SHA-256):</translation>
    </message>
    <message>
        <source>New CA (SHA-256):</source>
        <translation>新しい CA (SHA-256):</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>中止</translation>
    </message>
    <message>
        <source>Use the new CA</source>
        <translation>新しい CA を使用</translation>
    </message>
    <message>
        <source>profile_unusable</source>
        <translation>サーバーの応答は証明書発行プロファイルではありません。しばらくしてからもう一度お試しいただくか、管理者にお問い合わせください。</translation>
    </message>
</context>
</TS>
