<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>Localizable</name>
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
</context>
</TS>
