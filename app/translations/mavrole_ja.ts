<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja" sourcelanguage="en">
<context>
    <name>CommandLine</name>
    <message>
        <source>Usage: %1 [option]</source>
        <translation>使い方: %1 [オプション]</translation>
    </message>
    <message>
        <source>Shares one keyboard and mouse, the clipboard and copied files between the computers on one local network.</source>
        <translation>同じローカルネットワーク上のコンピュータ間で、1 組のキーボードとマウス、クリップボード、コピーしたファイルを共有します。</translation>
    </message>
    <message>
        <source>Without an option it runs on the X display named by DISPLAY until the session ends or it receives SIGINT or SIGTERM.</source>
        <translation>オプションなしでは DISPLAY が指す X ディスプレイで動作し、セッションが終わるか SIGINT か SIGTERM を受け取るまで動き続けます。</translation>
    </message>
    <message>
        <source>show this help and exit</source>
        <translation>このヘルプを表示して終了</translation>
    </message>
    <message>
        <source>show the version and exit</source>
        <translation>バージョンを表示して終了</translation>
    </message>
    <message>
        <source>ask the running program to quit and wait until it has ended</source>
        <translation>実行中のプログラムに終了を求め、終了するまで待つ</translation>
    </message>
    <message>
        <source>Settings are kept in %1.</source>
        <translation>設定は %1 に保存されます。</translation>
    </message>
</context>
<context>
    <name>ControlHud</name>
    <message>
        <source>Controlling %1</source>
        <translation>%1 を操作中</translation>
    </message>
    <message>
        <source>Ctrl+Alt+Super+Esc releases input</source>
        <translation>Ctrl+Alt+Super+Esc で入力を解放します</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
</context>
<context>
    <name>CoreReason</name>
    <message>
        <source>Mavrole could not start its core.</source>
        <translation>Mavrole のコアを起動できませんでした。</translation>
    </message>
    <message>
        <source>The other device stopped responding (it may be asleep or offline). Mavrole reconnects when it is back.</source>
        <translation>相手のデバイスが応答しません（スリープ中かオフラインの可能性があります）。戻ると自動的に再接続します。</translation>
    </message>
    <message>
        <source>The connection to the other device could not complete its handshake. Mavrole will try again shortly.</source>
        <translation>相手のデバイスとのハンドシェイクが完了しませんでした。しばらくすると自動的に再試行します。</translation>
    </message>
    <message>
        <source>The connection was interrupted (unstable network or the other device went offline). Mavrole reconnects automatically.</source>
        <translation>接続が切れました（ネットワークが不安定か、相手がオフラインです）。自動的に再接続します。</translation>
    </message>
    <message>
        <source>Could not connect: make sure the other device is on the same network and running Mavrole.</source>
        <translation>接続できません：相手のデバイスが同じネットワーク上にあり、Mavrole が起動していることを確認してください。</translation>
    </message>
    <message>
        <source>The other device refused the connection: it may have removed this computer, or it only allows paired devices. Click “Connect” to pair again.</source>
        <translation>相手のデバイスが接続を拒否しました：このコンピュータが削除されたか、ペアリング済みのデバイスのみ許可されている可能性があります。「接続」をクリックすると再ペアリングできます。</translation>
    </message>
    <message>
        <source>The device&apos;s identity certificate has changed, so the connection was refused. If it was reinstalled, unpair it and pair again.</source>
        <translation>デバイスの ID 証明書が変わったため、接続を拒否しました。相手を再インストールした場合は、ペアリングを解除してから再度ペアリングしてください。</translation>
    </message>
    <message>
        <source>Another device uses the same device ID; the connection was refused.</source>
        <translation>別のデバイスが同じデバイス ID を使っているため、接続を拒否しました。</translation>
    </message>
    <message>
        <source>The other device&apos;s Mavrole version is incompatible. Update both devices to the latest version.</source>
        <translation>相手の Mavrole のバージョンに互換性がありません。両方を最新バージョンに更新してください。</translation>
    </message>
    <message>
        <source>A different device answered at this address.</source>
        <translation>このアドレスでは別のデバイスが応答しました。</translation>
    </message>
    <message>
        <source>The other device sent data Mavrole does not understand, so the connection was closed. Update both devices to the latest version.</source>
        <translation>相手から認識できないデータが届いたため、接続を切断しました。両方を最新バージョンに更新してください。</translation>
    </message>
    <message>
        <source>The other device declined pairing.</source>
        <translation>相手がペアリングを拒否しました。</translation>
    </message>
    <message>
        <source>Pairing timed out: it was not confirmed within two minutes.</source>
        <translation>ペアリングがタイムアウトしました：2 分以内に確認されませんでした。</translation>
    </message>
    <message>
        <source>An unpaired device was disconnected (“Only allow paired devices” is on).</source>
        <translation>ペアリングされていないデバイスを切断しました（「ペアリング済みのデバイスのみ許可」がオンです）。</translation>
    </message>
    <message>
        <source>Pairing with another device is in progress. Finish it, then try again.</source>
        <translation>別のデバイスとペアリング中です。完了してから再試行してください。</translation>
    </message>
    <message>
        <source>The other device&apos;s Mavrole is too old to pair. Update it first.</source>
        <translation>相手の Mavrole が古すぎるためペアリングできません。先に更新してください。</translation>
    </message>
    <message>
        <source>Pairing failed. Please try again.</source>
        <translation>ペアリングに失敗しました。もう一度お試しください。</translation>
    </message>
    <message>
        <source>The devices are no longer paired.</source>
        <translation>ペアリングを解除しました。</translation>
    </message>
    <message>
        <source>Too many files were copied, so they were not shared. Compress them first, then copy again.</source>
        <translation>コピーしたファイルが多すぎるため、共有されませんでした。圧縮してからコピーし直してください。</translation>
    </message>
    <message>
        <source>The copied folder is nested too deeply, so it was not shared. Compress it first, then copy again.</source>
        <translation>コピーしたフォルダの階層が深すぎるため、共有されませんでした。圧縮してからコピーし直してください。</translation>
    </message>
    <message>
        <source>Reading the file timed out; the transfer stopped.</source>
        <translation>ファイルの読み取りがタイムアウトしたため、転送を停止しました。</translation>
    </message>
    <message>
        <source>The received file data was incomplete; the transfer stopped.</source>
        <translation>受信したファイルのデータが不完全なため、転送を停止しました。</translation>
    </message>
    <message>
        <source>Too many files are being read at once. Try again later.</source>
        <translation>同時に読み取っているファイルが多すぎます。しばらくしてからお試しください。</translation>
    </message>
    <message>
        <source>Could not open the device discovery port (UDP 42420); another program may be using it.</source>
        <translation>デバイス検出ポート（UDP 42420）を開けません。別のプログラムが使用している可能性があります。</translation>
    </message>
    <message>
        <source>Could not read or create this computer&apos;s identity certificate.</source>
        <translation>このコンピュータの ID 証明書を読み込むことも作成することもできません。</translation>
    </message>
    <message>
        <source>This device is no longer on the network.</source>
        <translation>このデバイスはもうネットワーク上にありません。</translation>
    </message>
    <message>
        <source>The device cannot be placed here.</source>
        <translation>デバイスをこの位置に配置できません。</translation>
    </message>
    <message>
        <source>Could not set up the connection for the clipboard and files.</source>
        <translation>クリップボードとファイルを転送する接続を確立できません。</translation>
    </message>
    <message>
        <source>The clipboard could not be shared (it may exceed 8 MB).</source>
        <translation>クリップボードの内容を共有できません（8 MB を超えている可能性があります）。</translation>
    </message>
    <message>
        <source>The other device&apos;s clipboard could not be received.</source>
        <translation>相手のクリップボードを受信できませんでした。</translation>
    </message>
    <message>
        <source>The copied files could not be shared.</source>
        <translation>コピーしたファイルを共有できません。</translation>
    </message>
    <message>
        <source>The other device&apos;s files could not be received.</source>
        <translation>相手のファイルを受信できませんでした。</translation>
    </message>
    <message>
        <source>The connection was closed.</source>
        <translation>接続が切断されました。</translation>
    </message>
    <message>
        <source>An error occurred while reading or writing files.</source>
        <translation>ファイルの読み書き中にエラーが発生しました。</translation>
    </message>
    <message>
        <source>An unexpected error occurred. See the log for details.</source>
        <translation>予期しないエラーが発生しました。詳細はログを参照してください。</translation>
    </message>
    <message>
        <source>This computer&apos;s identity file %1 could not be read or saved; it was left as it is. Check that you can read and write it and its folder, then try again. If the file is damaged, move it away: Mavrole then makes a new identity, and paired devices must be paired again.</source>
        <translation>このコンピュータの ID ファイル %1 を読み込むことも保存することもできませんでした。ファイルはそのまま残してあります。ファイルとそのフォルダを読み書きできることを確認してから、もう一度お試しください。ファイルが壊れている場合は別の場所へ移動してください。Mavrole が新しい ID を作成し、ペアリング済みのデバイスはもう一度ペアリングが必要になります。</translation>
    </message>
    <message>
        <source>Could not open the connection port (UDP 42421): another program is using it.</source>
        <translation>接続ポート（UDP 42421）を開けません。別のプログラムが使用しています。</translation>
    </message>
    <message>
        <source>The other device did not take the pairing request: it may be pairing with another device, or it turns requests away for now. Ask its user to click “Connect” in this computer&apos;s row there.</source>
        <translation>相手のデバイスはペアリング要求を受け付けませんでした：別のデバイスとペアリング中か、今は要求を断っている可能性があります。相手のデバイスで、このコンピュータの行の「接続」をクリックしてもらってください。</translation>
    </message>
    <message>
        <source>Nothing holds the port any more: Mavrole starts again.</source>
        <translation>現在このポートを使用しているプログラムはありません。Mavrole を再び起動します。</translation>
    </message>
    <message>
        <source>A program of another user (user ID %1) holds it. Mavrole starts by itself once it is free; ask them or an administrator to end it.</source>
        <translation>別のユーザー（ユーザー ID %1）のプログラムが使用しています。ポートが空くと Mavrole は自動的に起動します。そのユーザーか管理者に終了を依頼してください。</translation>
    </message>
    <message>
        <source>A program of the user “%1” holds it. Mavrole starts by itself once it is free; ask them or an administrator to end it.</source>
        <translation>ユーザー「%1」のプログラムが使用しています。ポートが空くと Mavrole は自動的に起動します。そのユーザーか管理者に終了を依頼してください。</translation>
    </message>
    <message>
        <source>One of your programs holds it. End it, and Mavrole starts by itself.</source>
        <translation>あなたのプログラムのいずれかが使用しています。そのプログラムを終了すると、Mavrole は自動的に起動します。</translation>
    </message>
    <message>
        <source>Another copy of Mavrole (process %1), started in another session, holds it. Quit that copy, and this one starts by itself.</source>
        <translation>別のセッションで起動した Mavrole（プロセス %1）が使用しています。その Mavrole を終了すると、こちらが自動的に起動します。</translation>
    </message>
    <message>
        <source>Your program “%1” (process %2) holds it. End it, and Mavrole starts by itself.</source>
        <translation>あなたのプログラム「%1」（プロセス %2）が使用しています。終了すると、Mavrole は自動的に起動します。</translation>
    </message>
    <message>
        <source>Mavrole itself still holds it from its previous start; it starts again by itself.</source>
        <translation>Mavrole 自身が前回の起動時からまだ使用しています。自動的に再び起動します。</translation>
    </message>
    <message>
        <source>End the program that holds it: Mavrole tries again every 30 seconds.</source>
        <translation>ポートを使用しているプログラムを終了してください。Mavrole は 30 秒ごとに再試行します。</translation>
    </message>
    <message>
        <source>Held by a program of another user (user ID %1)</source>
        <translation>別のユーザー（ユーザー ID %1）のプログラムが使用中</translation>
    </message>
    <message>
        <source>Held by a program of the user “%1”</source>
        <translation>ユーザー「%1」のプログラムが使用中</translation>
    </message>
    <message>
        <source>Held by one of your programs</source>
        <translation>あなたのプログラムのいずれかが使用中</translation>
    </message>
    <message>
        <source>Held by another copy of Mavrole (process %1)</source>
        <translation>別の Mavrole（プロセス %1）が使用中</translation>
    </message>
    <message>
        <source>Held by your program “%1” (process %2)</source>
        <translation>あなたのプログラム「%1」（プロセス %2）が使用中</translation>
    </message>
    <message>
        <source>Held by another program</source>
        <translation>別のプログラムが使用中</translation>
    </message>
</context>
<context>
    <name>ManualAddress</name>
    <message>
        <source>Enter an IP address or device name</source>
        <translation>IP アドレスまたはデバイス名を入力してください</translation>
    </message>
    <message>
        <source>“%1” is not a valid address: enter an IP address or device name</source>
        <translation>「%1」は有効なアドレスではありません：IP アドレスまたはデバイス名を入力してください</translation>
    </message>
    <message>
        <source>This address has already been added</source>
        <translation>このアドレスはすでに追加されています</translation>
    </message>
    <message numerus="yes">
        <source>At most %n addresses can be added</source>
        <translation>
            <numerusform>アドレスは最大 %n 個まで追加できます</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>PeerPlacement</name>
    <message>
        <source>left edge of the screen</source>
        <translation>画面の左端</translation>
    </message>
    <message>
        <source>right edge of the screen</source>
        <translation>画面の右端</translation>
    </message>
    <message>
        <source>top edge of the screen</source>
        <translation>画面の上端</translation>
    </message>
    <message>
        <source>bottom edge of the screen</source>
        <translation>画面の下端</translation>
    </message>
    <message>
        <source>edge of a neighbouring device</source>
        <translation>隣のデバイスの端</translation>
    </message>
</context>
<context>
    <name>PromptQueue</name>
    <message>
        <source>Pair with %1</source>
        <translation>%1 とペアリング</translation>
    </message>
    <message>
        <source>Check that both devices show the same number:

%1

When the numbers match, click “Pair” and confirm on the other device too.</source>
        <translation>両方のデバイスに同じ数字が表示されていることを確認してください：

%1

数字が一致したら「ペアリング」をクリックし、相手のデバイスでも確認してください。</translation>
    </message>
    <message>
        <source>Pair</source>
        <translation>ペアリング</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
</context>
<context>
    <name>app::MainWindowBinding</name>
    <message>
        <source>No device can connect while the connection service is not running</source>
        <translation>接続サービスが動いていないため、ほかのデバイスは接続できません</translation>
    </message>
    <message>
        <source>The pointer only moves on this computer</source>
        <translation>ポインタはこのコンピュータ上だけで動きます</translation>
    </message>
    <message>
        <source>The pointer is on %1</source>
        <translation>ポインタは %1 にあります</translation>
    </message>
    <message>
        <source>Waiting for other devices to connect</source>
        <translation>ほかのデバイスの接続を待っています</translation>
    </message>
    <message>
        <source>The pointer is on this computer; move it past a screen edge to switch</source>
        <translation>ポインタはこのコンピュータにあります。画面の端を越えると切り替わります</translation>
    </message>
    <message>
        <source>Drag a device beside the screen to switch</source>
        <translation>デバイスを画面の横にドラッグすると切り替えられます</translation>
    </message>
    <message>
        <source>The other device</source>
        <translation>相手のデバイス</translation>
    </message>
    <message>
        <source>%1 is controlling this computer</source>
        <translation>%1 がこのコンピュータを操作しています</translation>
    </message>
</context>
<context>
    <name>files::RemoteFiles</name>
    <message>
        <source>Not enough disk space to copy the other device’s files: %1 needed, %2 available.</source>
        <translation>ディスクの空き容量が足りないため、相手のファイルをコピーできません：必要 %1、空き %2。</translation>
    </message>
    <message>
        <source>Not enough disk space in %3 to copy the other device’s files: %1 needed, %2 available.</source>
        <translation>%3 のディスクの空き容量が足りないため、相手のファイルをコピーできません：必要 %1、空き %2。</translation>
    </message>
</context>
<context>
    <name>model::AppModel</name>
    <message>
        <source>The preferences could not be read; Mavrole started afresh</source>
        <translation>設定を読み込めなかったため、Mavrole を初めから始めました</translation>
    </message>
    <message>
        <source>Settings, device positions and pairings were lost; paired devices must be paired again.</source>
        <translation>設定、デバイスの配置、ペアリングが失われました。ペアリング済みのデバイスは再度ペアリングが必要です。</translation>
    </message>
    <message>
        <source>Some preferences could not be read</source>
        <translation>一部の設定を読み込めませんでした</translation>
    </message>
    <message>
        <source>Settings that could not be read are back at their defaults.</source>
        <translation>読み込めなかった設定は既定値に戻りました。</translation>
    </message>
    <message>
        <source>Some or all device positions were lost.</source>
        <translation>デバイスの配置の一部またはすべてが失われました。</translation>
    </message>
    <message>
        <source>Some or all devices seen before were lost from the list.</source>
        <translation>以前に見つかったデバイスの一部またはすべてが一覧から失われました。</translation>
    </message>
    <message>
        <source>All paired devices were lost; they must be paired again.</source>
        <translation>ペアリング済みのデバイスがすべて失われました。再度ペアリングが必要です。</translation>
    </message>
    <message>
        <source>Paired devices kept: %1; the others must be paired again.</source>
        <translation>残ったペアリング済みのデバイスは %1 台です。ほかのデバイスは再度ペアリングが必要です。</translation>
    </message>
    <message>
        <source>This computer&apos;s device ID was made anew; paired devices must be paired again.</source>
        <translation>このコンピュータのデバイス ID を作り直しました。ペアリング済みのデバイスは再度ペアリングが必要です。</translation>
    </message>
    <message>
        <source>Paired devices may have been lost as well; devices that cannot connect must be paired again.</source>
        <translation>ペアリング済みのデバイスも失われた可能性があります。接続できないデバイスは再度ペアリングが必要です。</translation>
    </message>
    <message>
        <source>The original file was kept as %1.</source>
        <translation>元のファイルは %1 として保存しました。</translation>
    </message>
    <message>
        <source>The original file could not be kept.</source>
        <translation>元のファイルを保存できませんでした。</translation>
    </message>
    <message>
        <source>Device positions are saved; allow input access to switch from the screen edges</source>
        <translation>デバイスの配置を保存しました。入力へのアクセスを許可すると、画面の端から切り替えられます</translation>
    </message>
    <message>
        <source>This computer&apos;s identity is new: the devices paired with it no longer recognise it. Unpair this computer on each of them, then pair again.</source>
        <translation>このコンピュータの ID が新しく作成されました。ペアリング済みのデバイスはこのコンピュータを認識できなくなっています。それぞれのデバイスでこのコンピュータのペアリングを解除してから、もう一度ペアリングしてください。</translation>
    </message>
    <message>
        <source>This computer&apos;s identity is new, so the other device no longer recognises it. Unpair this computer there, then click “Connect” to pair again.</source>
        <translation>このコンピュータの ID が新しく作成されたため、相手のデバイスはこのコンピュータを認識できません。相手のデバイスでこのコンピュータのペアリングを解除してから、「接続」をクリックしてもう一度ペアリングしてください。</translation>
    </message>
    <message>
        <source>Pairing not completed: %1</source>
        <translation>ペアリングが完了しませんでした：%1</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>The other device</source>
        <translation>相手のデバイス</translation>
    </message>
    <message>
        <source>The connection request could not be handed to the core. Try again later.</source>
        <translation>接続要求をコアに渡せませんでした。しばらくしてからもう一度お試しください。</translation>
    </message>
    <message>
        <source>Could not change launch at login: %1</source>
        <translation>ログイン時の起動を変更できませんでした：%1</translation>
    </message>
    <message numerus="yes">
        <source>%1 wants to send %n files</source>
        <translation>
            <numerusform>%1 が %n 個のファイルを送ろうとしています</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 in all, to be saved in “Downloads/Mavrole”.</source>
        <translation>合計 %1。「ダウンロード/Mavrole」に保存されます。</translation>
    </message>
    <message numerus="yes">
        <source>%1 copied %n files</source>
        <translation>
            <numerusform>%1 が %n 個のファイルをコピーしました</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 in all; it must be downloaded to this computer before it can be pasted.</source>
        <translation>合計 %1。貼り付けるには、先にこのコンピュータへダウンロードする必要があります。</translation>
    </message>
    <message>
        <source>%1 in all; it must be downloaded to this computer before it can be pasted. With the shared clipboard turned on in Settings, it can be pasted directly.</source>
        <translation>合計 %1。貼り付けるには、先にこのコンピュータへダウンロードする必要があります。設定で共有クリップボードをオンにすると、直接貼り付けられます。</translation>
    </message>
    <message>
        <source>Sending files failed: %1</source>
        <translation>ファイルを送信できませんでした：%1</translation>
    </message>
    <message>
        <source>Receiving files failed: %1</source>
        <translation>ファイルを受信できませんでした：%1</translation>
    </message>
    <message>
        <source>Receive</source>
        <translation>受信</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>ダウンロード</translation>
    </message>
    <message>
        <source>The core refused this input event.</source>
        <translation>コアがこの入力イベントを拒否しました。</translation>
    </message>
    <message>
        <source>Changes to the preferences cannot be saved</source>
        <translation>設定の変更を保存できません</translation>
    </message>
    <message>
        <source>Writing %1 failed: %2.</source>
        <translation>%1 に書き込めませんでした：%2。</translation>
    </message>
    <message>
        <source>Changes stay in force while Mavrole runs; saving is tried again with the next change and when Mavrole quits.</source>
        <translation>変更は Mavrole の実行中は有効です。次に変更したときと Mavrole を終了するときに、もう一度保存を試みます。</translation>
    </message>
    <message>
        <source>Changes to the preferences were not saved</source>
        <translation>設定の変更は保存されませんでした</translation>
    </message>
    <message>
        <source>The next start uses the preferences last saved.</source>
        <translation>次回の起動では、最後に保存された設定が使われます。</translation>
    </message>
    <message>
        <source>Some or all devices whose pairing ended were forgotten; they may be asked to pair again.</source>
        <translation>ペアリングを解除したデバイスの一部またはすべての記録が失われました。これらのデバイスに再びペアリングを求めることがあります。</translation>
    </message>
    <message>
        <source>Device positions are kept until Mavrole quits, as the preferences cannot be saved now; allow input access to switch from the screen edges</source>
        <translation>設定を今は保存できないため、デバイスの配置は Mavrole を終了するまでの保持です。入力へのアクセスを許可すると、画面の端から切り替えられます</translation>
    </message>
    <message>
        <source>Looking for the program that holds the port…</source>
        <translation>ポートを使用しているプログラムを調べています…</translation>
    </message>
    <message>
        <source>Mavrole cannot connect to other devices</source>
        <translation>Mavrole は他のデバイスに接続できません</translation>
    </message>
    <message>
        <source>Clipboard too large to share</source>
        <translation>クリップボードが大きすぎて共有できません</translation>
    </message>
    <message>
        <source>What you copied is %1 (%2 bytes); at most %3 bytes can be shared. The other devices keep their clipboard.</source>
        <translation>コピーした内容は %1（%2 バイト）です。共有できるのは %3 バイトまでです。他のデバイスのクリップボードはそのままです。</translation>
    </message>
</context>
<context>
    <name>system_services::TransferNotifications</name>
    <message>
        <source>Received files from %1</source>
        <translation>%1 からファイルを受信しました</translation>
    </message>
    <message>
        <source>%1 and others, %2 items in all, saved to “Downloads/Mavrole”</source>
        <translation>%1 ほか全 %2 項目を「ダウンロード/Mavrole」に保存しました</translation>
    </message>
    <message>
        <source>Show Files</source>
        <translation>ファイルを表示</translation>
    </message>
</context>
<context>
    <name>system_services::UpdateNotifications</name>
    <message>
        <source>Mavrole %1 is available</source>
        <translation>Mavrole %1 が公開されました</translation>
    </message>
    <message>
        <source>This computer has version %1.</source>
        <translation>このコンピュータのバージョンは %1 です。</translation>
    </message>
    <message>
        <source>Open Download Page</source>
        <translation>ダウンロードページを開く</translation>
    </message>
</context>
<context>
    <name>views::AddDeviceSheet</name>
    <message>
        <source>Add Device</source>
        <translation>デバイスを追加</translation>
    </message>
    <message>
        <source>Device not in the list? Enter its IP address or device name.</source>
        <translation>デバイスが一覧に表示されない場合は、IP アドレスまたはデバイス名を入力してください。</translation>
    </message>
    <message>
        <source>IP address or device name</source>
        <translation>IP アドレスまたはデバイス名</translation>
    </message>
    <message>
        <source>e.g. 192.168.1.20 or my-pc.local</source>
        <translation>例: 192.168.1.20 または my-pc.local</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>追加</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>完了</translation>
    </message>
</context>
<context>
    <name>views::AddressRow</name>
    <message>
        <source>Remove this address</source>
        <translation>このアドレスを削除</translation>
    </message>
    <message>
        <source>Searching…</source>
        <translation>検索中…</translation>
    </message>
    <message>
        <source>Found %1</source>
        <translation>%1 が見つかりました</translation>
    </message>
    <message>
        <source>No response: make sure Mavrole is open on the other device and the firewall allows UDP 42420–42421</source>
        <translation>応答がありません：相手のデバイスで Mavrole が開いていて、ファイアウォールが UDP 42420–42421 を許可していることを確認してください</translation>
    </message>
    <message>
        <source>Cannot resolve this name: %1</source>
        <translation>この名前を解決できません：%1</translation>
    </message>
</context>
<context>
    <name>views::ArrangementView</name>
    <message>
        <source>Screen Arrangement</source>
        <translation>画面の配置</translation>
    </message>
    <message>
        <source>This computer</source>
        <translation>このコンピュータ</translation>
    </message>
    <message>
        <source>The pointer is here</source>
        <translation>ポインタはここ</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>接続済み</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>未接続</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>オフライン</translation>
    </message>
    <message>
        <source>Drag it next to a screen</source>
        <translation>画面の横にドラッグ</translation>
    </message>
    <message>
        <source>Release to unplace</source>
        <translation>放すと配置を解除</translation>
    </message>
    <message>
        <source>Drag here to unplace</source>
        <translation>ここにドラッグすると配置を解除</translation>
    </message>
    <message>
        <source>Press an arrow key to put it beside this computer&apos;s screens</source>
        <translation>矢印キーでこのコンピュータの画面の横に置けます</translation>
    </message>
    <message>
        <source>Arrow keys move it, Ctrl+arrow puts it beside this computer&apos;s screens, Delete unplaces it</source>
        <translation>矢印キーで移動、Ctrl+矢印キーでこのコンピュータの画面の横へ、Delete で配置を解除</translation>
    </message>
    <message>
        <source>%1; %2</source>
        <translation>%1。%2</translation>
    </message>
</context>
<context>
    <name>views::DeviceRow</name>
    <message>
        <source>Connect</source>
        <translation>接続</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>切断</translation>
    </message>
    <message>
        <source>More</source>
        <translation>その他</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>オフライン</translation>
    </message>
    <message>
        <source>Connection started by the other device</source>
        <translation>相手のデバイスから開始された接続</translation>
    </message>
    <message>
        <source>Pointer and Scrolling…</source>
        <translation>ポインタとスクロール…</translation>
    </message>
    <message>
        <source>Unpair</source>
        <translation>ペアリングを解除</translation>
    </message>
    <message>
        <source>Confirm the pairing code in the window that opened</source>
        <translation>開いたウインドウでペアリングコードを確認してください</translation>
    </message>
    <message>
        <source>Waiting for the other device to confirm the pairing…</source>
        <translation>相手のデバイスがペアリングを確認するのを待っています…</translation>
    </message>
    <message>
        <source>Connecting…</source>
        <translation>接続中…</translation>
    </message>
    <message>
        <source>No longer recognises this computer: pair again</source>
        <translation>このコンピュータを認識できません：再ペアリングが必要</translation>
    </message>
    <message>
        <source>Unpaired on the other device</source>
        <translation>相手のデバイスでペアリングが解除されました</translation>
    </message>
    <message>
        <source>Another device answered at %1</source>
        <translation>%1 では別のデバイスが応答しました</translation>
    </message>
</context>
<context>
    <name>views::GeneralPage</name>
    <message>
        <source>Launch at login</source>
        <translation>ログイン時に起動</translation>
    </message>
    <message>
        <source>Sync clipboard and files</source>
        <translation>クリップボードとファイルを同期</translation>
    </message>
    <message>
        <source>Text, images (up to 8 MB) and files. Files copied on another device are transferred only when you paste them.</source>
        <translation>テキスト、画像（最大 8 MB）、ファイル。ほかのデバイスでコピーしたファイルは、ペーストしたときに転送されます。</translation>
    </message>
    <message>
        <source>The shared clipboard is turned off</source>
        <translation>共有クリップボードはオフです</translation>
    </message>
    <message>
        <source>Turn it on to paste files copied on other devices directly, without downloading them first.</source>
        <translation>オンにすると、ほかのデバイスでコピーしたファイルを、先にダウンロードせずに直接ペーストできます。</translation>
    </message>
    <message>
        <source>Turn On</source>
        <translation>オンにする</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>セキュリティ</translation>
    </message>
    <message>
        <source>Only allow paired devices</source>
        <translation>ペアリング済みのデバイスのみ許可</translation>
    </message>
    <message>
        <source>A new device can connect only after both sides have checked the six-digit pairing code.</source>
        <translation>新しいデバイスは、両方で 6 桁のペアリングコードを確認してから接続できます。</translation>
    </message>
    <message>
        <source>Privacy</source>
        <translation>プライバシー</translation>
    </message>
    <message>
        <source>Share anonymous diagnostics data</source>
        <translation>匿名の診断データを共有</translation>
    </message>
    <message>
        <source>Anonymously sends disconnect reasons and connection-quality statistics, without device information or input.</source>
        <translation>切断の理由と接続品質の統計を匿名で送信します。デバイスの情報や入力内容は含まれません。</translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation>外観</translation>
    </message>
    <message>
        <source>Follow System</source>
        <translation>システムに合わせる</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>ライト</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>ダーク</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>言語</translation>
    </message>
    <message>
        <source>A new language takes effect at once.</source>
        <translation>言語の変更はすぐに反映されます。</translation>
    </message>
    <message>
        <source>Updates</source>
        <translation>アップデート</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>バージョン</translation>
    </message>
    <message>
        <source>Check for updates automatically</source>
        <translation>アップデートを自動的に確認</translation>
    </message>
    <message>
        <source>Tells you when a new version is out, with a link to download it.</source>
        <translation>新しいバージョンが出たらお知らせし、ダウンロードのリンクを示します。</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation>アップデートを確認…</translation>
    </message>
    <message>
        <source>Open Download Page</source>
        <translation>ダウンロードページを開く</translation>
    </message>
    <message>
        <source>Version %1 is available</source>
        <translation>新しいバージョン %1 があります</translation>
    </message>
    <message>
        <source>Checking for updates…</source>
        <translation>アップデートを確認しています…</translation>
    </message>
    <message>
        <source>Mavrole is up to date.</source>
        <translation>Mavrole は最新バージョンです。</translation>
    </message>
    <message>
        <source>Could not check for updates. Try again later.</source>
        <translation>アップデートを確認できませんでした。しばらくしてからもう一度お試しください。</translation>
    </message>
    <message>
        <source>This build has no address for diagnostic data: nothing is ever sent.</source>
        <translation>このビルドには診断データの送信先がありません。データは一切送信されません。</translation>
    </message>
    <message>
        <source>This build has no update feed: it never checks for updates.</source>
        <translation>このビルドにはアップデートの配信元がありません。アップデートは確認しません。</translation>
    </message>
</context>
<context>
    <name>views::KeyboardPage</name>
    <message>
        <source>Mac habits (recommended)</source>
        <translation>Mac の操作に合わせる（推奨）</translation>
    </message>
    <message>
        <source>Keep key positions</source>
        <translation>キーの位置を保つ</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>カスタム</translation>
    </message>
    <message>
        <source>None</source>
        <translation>なし</translation>
    </message>
    <message>
        <source>Switch devices with shortcuts</source>
        <translation>ショートカットでデバイスを切り替える</translation>
    </message>
    <message>
        <source>A key combination plus an arrow key moves the mouse to the device on that side.</source>
        <translation>組み合わせキーと矢印キーで、その方向にあるデバイスへマウスを移動します。</translation>
    </message>
    <message>
        <source>Key combination</source>
        <translation>組み合わせキー</translation>
    </message>
    <message>
        <source>Arrow keys</source>
        <translation>矢印キー</translation>
    </message>
    <message>
        <source>The switch or lock shortcut is taken by another program. Change the key combination or quit the conflicting program.</source>
        <translation>切り替えまたはロックのショートカットがほかのプログラムに使われています。組み合わせキーを変更するか、競合するプログラムを終了してください。</translation>
    </message>
    <message>
        <source>Press Ctrl+Alt+Super+L to lock or unlock the current screen; Ctrl+Alt+Super+Esc always releases control.</source>
        <translation>Ctrl+Alt+Super+L で現在の画面をロックまたはロック解除します。Ctrl+Alt+Super+Esc でいつでも操作を解放できます。</translation>
    </message>
    <message>
        <source>⌘C, ⌘V and the like run as Ctrl+C, Ctrl+V; ⌃ becomes the Super key.</source>
        <translation>⌘C や ⌘V などは Ctrl+C、Ctrl+V として実行され、⌃ は Super キーになります。</translation>
    </message>
    <message>
        <source>Keys keep their positions: ⌘ becomes the Super key, ⌃ becomes Ctrl.</source>
        <translation>キーの位置はそのままです：⌘ は Super キー、⌃ は Ctrl になります。</translation>
    </message>
    <message>
        <source>Choose for each modifier key of the Mac which key it becomes on this computer.</source>
        <translation>Mac の修飾キーごとに、このコンピュータでどのキーになるかを選びます。</translation>
    </message>
    <message>
        <source>Modifier keys when a Mac controls this computer</source>
        <translation>Mac がこのコンピュータを操作するときの修飾キー</translation>
    </message>
</context>
<context>
    <name>views::LockPage</name>
    <message>
        <source>Keep awake while another device is in use</source>
        <translation>ほかのデバイスの使用中はスリープしない</translation>
    </message>
    <message>
        <source>Lock together</source>
        <translation>一緒にロック</translation>
    </message>
    <message>
        <source>When any device locks, the others lock too. Both ends must turn this on.</source>
        <translation>いずれかのデバイスがロックされると、ほかのデバイスも一緒にロックされます。両方でオンにする必要があります。</translation>
    </message>
</context>
<context>
    <name>views::MainWindow</name>
    <message>
        <source>Not looking for devices</source>
        <translation>デバイスを探していません</translation>
    </message>
    <message>
        <source>The connection service is not running, so this computer neither looks for devices nor can be found by them.</source>
        <translation>接続サービスが動いていないため、このコンピュータはデバイスを探さず、ほかのデバイスからも見つけられません。</translation>
    </message>
    <message>
        <source>Mavrole</source>
        <translation>Mavrole</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>設定…</translation>
    </message>
    <message>
        <source>Press Ctrl+Alt+Super+Esc at any time to come back to this computer. Connections are encrypted.</source>
        <translation>Ctrl+Alt+Super+Esc を押すといつでもこのコンピュータに戻れます。接続は暗号化されています。</translation>
    </message>
    <message>
        <source>Screen Arrangement</source>
        <translation>画面の配置</translation>
    </message>
    <message>
        <source>Drag the devices to match their real positions</source>
        <translation>デバイスをドラッグして実際の位置に並べます</translation>
    </message>
    <message>
        <source>Add Device</source>
        <translation>デバイスを追加</translation>
    </message>
    <message>
        <source>Looking for devices</source>
        <translation>デバイスを探しています</translation>
    </message>
    <message>
        <source>Start Mavrole on the other device, with both on the same local network; if it does not show up, click Add Device. If a firewall is on, allow UDP 42420–42421.</source>
        <translation>もう一方のデバイスで Mavrole を起動し、同じローカルネットワークに接続してください。表示されない場合は「デバイスを追加」をクリックします。ファイアウォールが有効な場合は UDP 42420–42421 を許可してください。</translation>
    </message>
    <message>
        <source>This computer has no network but loopback, so no other device can find it. Connect it to the local network.</source>
        <translation>このコンピュータにはループバック以外のネットワークがないため、他のデバイスから見つけられません。ローカルネットワークに接続してください。</translation>
    </message>
    <message>
        <source>Quit Mavrole</source>
        <translation>Mavrole を終了</translation>
    </message>
    <message>
        <source>Quit Mavrole (%1)</source>
        <translation>Mavrole を終了（%1）</translation>
    </message>
    <message>
        <source>Started isolated by scripts/run: start it with MAVROLE_NETWORK=host to find other computers.</source>
        <translation>scripts/run によって隔離された状態で起動しています。ほかのコンピュータを見つけるには MAVROLE_NETWORK=host を付けて起動してください。</translation>
    </message>
    <message>
        <source>Keyboard and Mouse Sharing</source>
        <translation>キーボードとマウスの共有</translation>
    </message>
    <message>
        <source>Keyboard and Mouse Sharing Paused</source>
        <translation>キーボードとマウスの共有を一時停止中</translation>
    </message>
    <message>
        <source>No other device can reach this computer</source>
        <translation>ほかのデバイスからこのコンピュータに接続できません</translation>
    </message>
</context>
<context>
    <name>views::Notices</name>
    <message>
        <source>The clipboard and files cannot reach %1</source>
        <translation>クリップボードとファイルが %1 に届きません</translation>
    </message>
    <message>
        <source>Could not set up the connection for the clipboard and files. Check that a firewall on either computer lets UDP through between the two: see “Connected, but the clipboard and files do not arrive” in the README.</source>
        <translation>クリップボードとファイルを転送する接続を確立できません。両方のコンピュータで、ファイアウォールが 2 台の間の UDP 通信を許可していることを確認してください（README の「Connected, but the clipboard and files do not arrive」を参照）。</translation>
    </message>
    <message>
        <source>The connection service failed to start</source>
        <translation>接続サービスを開始できませんでした</translation>
    </message>
    <message>
        <source>Make sure no other copy of Mavrole is running, then try again.</source>
        <translation>ほかの Mavrole が実行中でないことを確認してから、もう一度お試しください。</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>再試行</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
    <message>
        <source>Input access needed</source>
        <translation>入力へのアクセスが必要です</translation>
    </message>
    <message>
        <source>Once allowed, the keyboard and mouse can be shared and you can switch to other devices from the screen edge.</source>
        <translation>許可すると、キーボードとマウスを共有し、画面の端からほかのデバイスに切り替えられます。</translation>
    </message>
    <message>
        <source>Allow</source>
        <translation>許可</translation>
    </message>
    <message>
        <source>The pointer is locked to this screen</source>
        <translation>ポインタはこの画面にロックされています</translation>
    </message>
    <message>
        <source>Unlock (Ctrl+Alt+Super+L)</source>
        <translation>ロック解除（Ctrl+Alt+Super+L）</translation>
    </message>
    <message>
        <source>Pairing requests from other devices are paused</source>
        <translation>他のデバイスからのペアリング要求を一時停止しています</translation>
    </message>
    <message>
        <source>%1 asked to pair and was turned away</source>
        <translation>%1 からのペアリング要求は断られました</translation>
    </message>
    <message>
        <source>Only one pairing runs at a time. Once the open one is done, click “Connect” in its row: you and its user then both compare a code.</source>
        <translation>ペアリングは一度に 1 つしか行えません。進行中のペアリングが終わったら、そのデバイスの行の「接続」をクリックしてください。あなたと相手のユーザーの両方でコードを照合します。</translation>
    </message>
    <message>
        <source>Only one pairing runs at a time. Once the open one is done, have its user click “Connect” again: you and its user then both compare a code.</source>
        <translation>ペアリングは一度に 1 つしか行えません。進行中のペアリングが終わったら、相手のユーザーにもう一度「接続」をクリックしてもらってください。あなたと相手のユーザーの両方でコードを照合します。</translation>
    </message>
    <message>
        <source>You declined one, so requests that come before %1 are turned away. To pair with a device now, click “Connect” in its row: you and its user then both compare a code.</source>
        <translation>ペアリング要求を断ったため、%1 までに届く要求は断られます。今すぐデバイスとペアリングするには、その行の「接続」をクリックしてください。あなたと相手のユーザーの両方でコードを照合します。</translation>
    </message>
    <message>
        <source>You declined one a short while ago, so requests that come now are turned away. To pair with a device now, click “Connect” in its row: you and its user then both compare a code.</source>
        <translation>少し前にペアリング要求を断ったため、今届く要求は断られます。今すぐデバイスとペアリングするには、その行の「接続」をクリックしてください。あなたと相手のユーザーの両方でコードを照合します。</translation>
    </message>
</context>
<context>
    <name>views::PeerInputView</name>
    <message>
        <source>Invert scroll direction</source>
        <translation>スクロール方向を反転</translation>
    </message>
    <message>
        <source>Pointer speed</source>
        <translation>ポインタの速度</translation>
    </message>
    <message>
        <source>Scroll speed</source>
        <translation>スクロールの速度</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation>デフォルトに戻す</translation>
    </message>
    <message>
        <source>On %1</source>
        <translation>%1 での設定</translation>
    </message>
</context>
<context>
    <name>views::PermissionGuide</name>
    <message>
        <source>Welcome to Mavrole</source>
        <translation>Mavrole へようこそ</translation>
    </message>
    <message>
        <source>Before you start, please complete the settings below.</source>
        <translation>始める前に、以下の設定を済ませてください。</translation>
    </message>
    <message>
        <source>Sharing the keyboard and mouse needs an X11 session: log out, choose an X11 (Xorg) session on the login screen and log in again. This page updates by itself.</source>
        <translation>キーボードとマウスの共有には X11 セッションが必要です。ログアウトし、ログイン画面で X11（Xorg）セッションを選んでから再度ログインしてください。このページは自動的に更新されます。</translation>
    </message>
    <message>
        <source>Input Access</source>
        <translation>入力へのアクセス</translation>
    </message>
    <message>
        <source>Used to share the keyboard and mouse and to let other devices control this computer. Typed content is not stored.</source>
        <translation>キーボードとマウスの共有と、ほかのデバイスからこのコンピュータを操作するために使います。入力した内容は保存されません。</translation>
    </message>
    <message>
        <source>Share anonymous diagnostics data</source>
        <translation>匿名の診断データを共有</translation>
    </message>
    <message>
        <source>Help Improve Mavrole</source>
        <translation>Mavrole の改善に協力</translation>
    </message>
    <message>
        <source>Anonymously sends disconnect reasons and connection-quality statistics, without device information or input.</source>
        <translation>切断の理由と接続品質の統計を匿名で送信します。デバイスの情報や入力内容は含まれません。</translation>
    </message>
    <message>
        <source>Allowed</source>
        <translation>許可済み</translation>
    </message>
    <message>
        <source>Not allowed</source>
        <translation>未許可</translation>
    </message>
    <message>
        <source>Get Started</source>
        <translation>使い始める</translation>
    </message>
    <message>
        <source>Set Up Later</source>
        <translation>あとで設定</translation>
    </message>
    <message>
        <source>This build has no address for diagnostic data: nothing is ever sent.</source>
        <translation>このビルドには診断データの送信先がありません。データは一切送信されません。</translation>
    </message>
    <message>
        <source>This X server lacks the %1 extension, which sharing the keyboard and mouse needs. Turn it on in the X server&apos;s configuration or command line, or use an X server that has it, then start Mavrole again.</source>
        <translation>この X サーバーには、キーボードとマウスの共有に必要な %1 拡張機能がありません。X サーバーの設定またはコマンドラインで有効にするか、この拡張機能を備えた X サーバーを使ってから、Mavrole を起動し直してください。</translation>
    </message>
</context>
<context>
    <name>views::PointerPage</name>
    <message>
        <source>Edge switch delay</source>
        <translation>端での切り替えの遅延</translation>
    </message>
    <message>
        <source>No delay</source>
        <translation>遅延なし</translation>
    </message>
    <message>
        <source>Short (150 ms)</source>
        <translation>短い（150 ミリ秒）</translation>
    </message>
    <message>
        <source>Medium (300 ms)</source>
        <translation>中くらい（300 ミリ秒）</translation>
    </message>
    <message>
        <source>Long (500 ms)</source>
        <translation>長い（500 ミリ秒）</translation>
    </message>
    <message>
        <source>Protect screen corners</source>
        <translation>画面の隅を保護</translation>
    </message>
    <message>
        <source>No switching near the corners of the screen.</source>
        <translation>画面の隅の近くでは切り替えません。</translation>
    </message>
    <message>
        <source>Pause automatic switching in full screen</source>
        <translation>フルスクリーンでは自動切り替えを一時停止</translation>
    </message>
    <message>
        <source>No switching while a game, video or presentation is full screen.</source>
        <translation>ゲーム、ビデオ、プレゼンテーションがフルスクリーンのときは切り替えません。</translation>
    </message>
    <message>
        <source>Hide the cursor after another device&apos;s pointer leaves</source>
        <translation>ほかのデバイスのポインタが離れたらカーソルを隠す</translation>
    </message>
    <message>
        <source>It shows again when this computer&apos;s mouse or touchpad moves.</source>
        <translation>このコンピュータのマウスやタッチパッドを動かすと、また表示されます。</translation>
    </message>
</context>
<context>
    <name>views::SettingsWindow</name>
    <message>
        <source>Mavrole Settings</source>
        <translation>Mavrole の設定</translation>
    </message>
    <message>
        <source>General</source>
        <translation>一般</translation>
    </message>
    <message>
        <source>Keyboard</source>
        <translation>キーボード</translation>
    </message>
    <message>
        <source>Pointer</source>
        <translation>ポインタ</translation>
    </message>
    <message>
        <source>Lock Screen</source>
        <translation>ロック画面</translation>
    </message>
</context>
<context>
    <name>views::TransferCard</name>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
</context>
<context>
    <name>views::TransfersView</name>
    <message>
        <source>File Transfers</source>
        <translation>ファイル転送</translation>
    </message>
    <message>
        <source>File</source>
        <translation>ファイル</translation>
    </message>
    <message>
        <source>Sending %1 to %2</source>
        <translation>%1 を %2 に送信中</translation>
    </message>
    <message>
        <source>Sending %1 and others (%2 items) to %3</source>
        <translation>%1 など %2 項目を %3 に送信中</translation>
    </message>
    <message>
        <source>Receiving %2 from %1</source>
        <translation>%1 から %2 を受信中</translation>
    </message>
    <message>
        <source>Receiving %2 and others (%3 items) from %1</source>
        <translation>%1 から %2 など %3 項目を受信中</translation>
    </message>
    <message>
        <source>Done · %1</source>
        <translation>完了 · %1</translation>
    </message>
</context>
<context>
    <name>views::TrayMenu</name>
    <message>
        <source>Open Main Window</source>
        <translation>メインウインドウを開く</translation>
    </message>
    <message>
        <source>Share keyboard and mouse</source>
        <translation>キーボードとマウスを共有</translation>
    </message>
    <message>
        <source>Sync clipboard and files</source>
        <translation>クリップボードとファイルを同期</translation>
    </message>
    <message>
        <source>Unlock this screen (Ctrl+Alt+Super+L)</source>
        <translation>この画面のロックを解除（Ctrl+Alt+Super+L）</translation>
    </message>
    <message>
        <source>Lock the pointer to this screen (Ctrl+Alt+Super+L)</source>
        <translation>ポインタをこの画面にロック（Ctrl+Alt+Super+L）</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>未接続</translation>
    </message>
    <message>
        <source>Connected: %1</source>
        <translation>接続中：%1</translation>
    </message>
    <message>
        <source>Release control</source>
        <translation>操作を戻す</translation>
    </message>
    <message>
        <source>Automatic switching: %1</source>
        <translation>自動切り替え：%1</translation>
    </message>
    <message>
        <source>Choose the device&apos;s position to enable automatic switching</source>
        <translation>自動で切り替えるにはデバイスの位置を選んでください</translation>
    </message>
    <message>
        <source>Disconnect: %1</source>
        <translation>切断：%1</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>設定…</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation>アップデートを確認…</translation>
    </message>
    <message>
        <source>Quit Mavrole</source>
        <translation>Mavrole を終了</translation>
    </message>
    <message>
        <source>Not connected: the connection port is in use</source>
        <translation>未接続：接続ポートが使用中です</translation>
    </message>
</context>
</TS>
