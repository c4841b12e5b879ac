<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP" sourcelanguage="zh_CN">
    <context>
        <name>CoreReason</name>
        <message>
            <source>无法启动 Mavrole 核心。</source>
            <translation>Mavrole のコアを起動できませんでした。</translation>
        </message>
        <message>
            <source>对方没有响应（可能睡眠了或断网），回来后会自动重新连接。</source>
            <translation>相手のデバイスが応答しません（スリープ中かオフラインの可能性があります）。戻ると自動的に再接続します。</translation>
        </message>
        <message>
            <source>连接对方时没有完成握手，稍后会自动重试。</source>
            <translation>相手のデバイスとのハンドシェイクが完了しませんでした。しばらくすると自動的に再試行します。</translation>
        </message>
        <message>
            <source>连接中断（网络不稳定或对方离线），会自动重新连接。</source>
            <translation>接続が切れました（ネットワークが不安定か、相手がオフラインです）。自動的に再接続します。</translation>
        </message>
        <message>
            <source>无法连接到对方：请确认对方在同一网络中，并且正在运行 Mavrole。</source>
            <translation>接続できません：相手のデバイスが同じネットワーク上にあり、Mavrole が起動していることを確認してください。</translation>
        </message>
        <message>
            <source>对方拒绝了连接：对方可能移除了本机，或只允许已配对的设备。点“连接”可以重新配对。</source>
            <translation>相手のデバイスが接続を拒否しました：このコンピュータが削除されたか、ペアリング済みのデバイスのみ許可されている可能性があります。「接続」をクリックすると再ペアリングできます。</translation>
        </message>
        <message>
            <source>设备的身份证书变了，已拒绝连接。如果对方重装过，请取消配对后重新配对。</source>
            <translation>デバイスの ID 証明書が変わったため、接続を拒否しました。相手を再インストールした場合は、ペアリングを解除してから再度ペアリングしてください。</translation>
        </message>
        <message>
            <source>另一台设备使用了相同的设备 ID，已拒绝连接。</source>
            <translation>別のデバイスが同じデバイス ID を使っているため、接続を拒否しました。</translation>
        </message>
        <message>
            <source>对方的 Mavrole 版本不兼容，请把两边都更新到最新版本。</source>
            <translation>相手の Mavrole のバージョンに互換性がありません。両方を最新バージョンに更新してください。</translation>
        </message>
        <message>
            <source>这个地址上应答的是另一台设备。</source>
            <translation>このアドレスでは別のデバイスが応答しました。</translation>
        </message>
        <message>
            <source>对方发来了无法识别的数据，连接已断开。请把两边都更新到最新版本。</source>
            <translation>相手から認識できないデータが届いたため、接続を切断しました。両方を最新バージョンに更新してください。</translation>
        </message>
        <message>
            <source>对方拒绝了配对。</source>
            <translation>相手がペアリングを拒否しました。</translation>
        </message>
        <message>
            <source>配对超时，没有在两分钟内确认。</source>
            <translation>ペアリングがタイムアウトしました：2 分以内に確認されませんでした。</translation>
        </message>
        <message>
            <source>未配对的设备已断开（已开启“仅允许已配对的设备”）。</source>
            <translation>ペアリングされていないデバイスを切断しました（「ペアリング済みのデバイスのみ許可」がオンです）。</translation>
        </message>
        <message>
            <source>正在和另一台设备配对，请完成后再试。</source>
            <translation>別のデバイスとペアリング中です。完了してから再試行してください。</translation>
        </message>
        <message>
            <source>对方的 Mavrole 版本太旧，无法配对，请先更新。</source>
            <translation>相手の Mavrole が古すぎるためペアリングできません。先に更新してください。</translation>
        </message>
        <message>
            <source>配对失败，请重试。</source>
            <translation>ペアリングに失敗しました。もう一度お試しください。</translation>
        </message>
        <message>
            <source>已取消配对。</source>
            <translation>ペアリングを解除しました。</translation>
        </message>
        <message>
            <source>复制的文件太多，文件未共享。请先压缩后再复制。</source>
            <translation>コピーしたファイルが多すぎるため、共有されませんでした。圧縮してからコピーし直してください。</translation>
        </message>
        <message>
            <source>复制的文件夹层级太深，文件未共享。请先压缩后再复制。</source>
            <translation>コピーしたフォルダの階層が深すぎるため、共有されませんでした。圧縮してからコピーし直してください。</translation>
        </message>
        <message>
            <source>读取文件超时，传输已停止。</source>
            <translation>ファイルの読み取りがタイムアウトしたため、転送を停止しました。</translation>
        </message>
        <message>
            <source>收到的文件数据不完整，传输已停止。</source>
            <translation>受信したファイルのデータが不完全なため、転送を停止しました。</translation>
        </message>
        <message>
            <source>同时读取的文件太多，请稍后再试。</source>
            <translation>同時に読み取っているファイルが多すぎます。しばらくしてからお試しください。</translation>
        </message>
        <message>
            <source>无法打开设备发现端口（UDP 42420），可能被其他程序占用。</source>
            <translation>デバイス検出ポート（UDP 42420）を開けません。別のプログラムが使用している可能性があります。</translation>
        </message>
        <message>
            <source>无法读取或创建本机的身份证书。</source>
            <translation>このコンピュータの ID 証明書を読み込むことも作成することもできません。</translation>
        </message>
        <message>
            <source>无法打开连接端口（42421），可能有另一个 Mavrole 正在运行。</source>
            <translation>接続ポート（42421）を開けません。別の Mavrole が実行中の可能性があります。</translation>
        </message>
        <message>
            <source>这台设备已不在网络上。</source>
            <translation>このデバイスはもうネットワーク上にありません。</translation>
        </message>
        <message>
            <source>无法把设备放在这个位置。</source>
            <translation>デバイスをこの位置に配置できません。</translation>
        </message>
        <message>
            <source>无法建立传输剪贴板和文件的连接。</source>
            <translation>クリップボードとファイルを転送する接続を確立できません。</translation>
        </message>
        <message>
            <source>剪贴板内容无法共享（可能超过 8 MB）。</source>
            <translation>クリップボードの内容を共有できません（8 MB を超えている可能性があります）。</translation>
        </message>
        <message>
            <source>没能收到对方的剪贴板。</source>
            <translation>相手のクリップボードを受信できませんでした。</translation>
        </message>
        <message>
            <source>复制的文件无法共享。</source>
            <translation>コピーしたファイルを共有できません。</translation>
        </message>
        <message>
            <source>没能接收对方的文件。</source>
            <translation>相手のファイルを受信できませんでした。</translation>
        </message>
        <message>
            <source>连接已断开。</source>
            <translation>接続が切断されました。</translation>
        </message>
        <message>
            <source>读写文件时出错。</source>
            <translation>ファイルの読み書き中にエラーが発生しました。</translation>
        </message>
        <message>
            <source>出现了意外错误，详情见日志。</source>
            <translation>予期しないエラーが発生しました。詳細はログを参照してください。</translation>
        </message>
    </context>
    <context>
        <name>CommandLine</name>
        <message>
            <source>用法：%1 [选项]</source>
            <translation>使い方: %1 [オプション]</translation>
        </message>
        <message>
            <source>在同一局域网内的电脑之间共用一套键盘和鼠标，并共享剪贴板和复制的文件。</source>
            <translation>同じローカルネットワーク上のコンピュータ間で、1 組のキーボードとマウス、クリップボード、コピーしたファイルを共有します。</translation>
        </message>
        <message>
            <source>不带选项时，在 DISPLAY 所指的 X 显示器上运行，直到会话结束或收到 SIGINT、SIGTERM。</source>
            <translation>オプションなしでは DISPLAY が指す X ディスプレイで動作し、セッションが終わるか SIGINT か SIGTERM を受け取るまで動き続けます。</translation>
        </message>
        <message>
            <source>显示此帮助并退出</source>
            <translation>このヘルプを表示して終了</translation>
        </message>
        <message>
            <source>显示版本并退出</source>
            <translation>バージョンを表示して終了</translation>
        </message>
        <message>
            <source>设置保存在 %1。</source>
            <translation>設定は %1 に保存されます。</translation>
        </message>
    </context>
    <context>
        <name>model::AppModel</name>
        <message>
            <source>偏好设置无法读取，Mavrole 已重新开始</source>
            <translation>設定を読み込めなかったため、Mavrole を初めから始めました</translation>
        </message>
        <message>
            <source>设置、设备位置和配对都已丢失，已配对的设备需要重新配对。</source>
            <translation>設定、デバイスの配置、ペアリングが失われました。ペアリング済みのデバイスは再度ペアリングが必要です。</translation>
        </message>
        <message>
            <source>部分偏好设置无法读取</source>
            <translation>一部の設定を読み込めませんでした</translation>
        </message>
        <message>
            <source>无法读取的设置已恢复为默认值。</source>
            <translation>読み込めなかった設定は既定値に戻りました。</translation>
        </message>
        <message>
            <source>部分或全部设备位置已丢失。</source>
            <translation>デバイスの配置の一部またはすべてが失われました。</translation>
        </message>
        <message>
            <source>部分或全部见过的设备已从列表中丢失。</source>
            <translation>以前に見つかったデバイスの一部またはすべてが一覧から失われました。</translation>
        </message>
        <message>
            <source>已配对的设备都已丢失，需要重新配对。</source>
            <translation>ペアリング済みのデバイスがすべて失われました。再度ペアリングが必要です。</translation>
        </message>
        <message>
            <source>只保留了 %1 台已配对的设备，其余的需要重新配对。</source>
            <translation>残ったペアリング済みのデバイスは %1 台です。ほかのデバイスは再度ペアリングが必要です。</translation>
        </message>
        <message>
            <source>本机的设备标识已重新生成，已配对的设备需要重新配对。</source>
            <translation>このコンピュータのデバイス ID を作り直しました。ペアリング済みのデバイスは再度ペアリングが必要です。</translation>
        </message>
        <message>
            <source>已配对的设备可能也已丢失；无法连接的设备需要重新配对。</source>
            <translation>ペアリング済みのデバイスも失われた可能性があります。接続できないデバイスは再度ペアリングが必要です。</translation>
        </message>
        <message>
            <source>原来的文件保存在 %1。</source>
            <translation>元のファイルは %1 として保存しました。</translation>
        </message>
        <message>
            <source>原来的文件无法另存。</source>
            <translation>元のファイルを保存できませんでした。</translation>
        </message>
        <message>
            <source>设备位置已保存；授予辅助功能权限后即可从屏幕边缘切换</source>
            <translation>デバイスの配置を保存しました。入力へのアクセスを許可すると、画面の端から切り替えられます</translation>
        </message>
        <message>
            <source>这台设备的身份是新建的：已配对的设备不再认得它，需要重新配对。</source>
            <translation>このデバイスの ID が新しく作成されました。ペアリング済みのデバイスはこのデバイスを認識できないため、もう一度ペアリングしてください。</translation>
        </message>
        <message>
            <source>配对未完成：%1</source>
            <translation>ペアリングが完了しませんでした：%1</translation>
        </message>
        <message>
            <source>%1：%2</source>
            <translation>%1：%2</translation>
        </message>
        <message>
            <source>对方</source>
            <translation>相手のデバイス</translation>
        </message>
        <message>
            <source>无法把连接请求交给核心服务，请稍后再试。</source>
            <translation>接続要求をコアに渡せませんでした。しばらくしてからもう一度お試しください。</translation>
        </message>
        <message>
            <source>无法更改登录启动：%1</source>
            <translation>ログイン時の起動を変更できませんでした：%1</translation>
        </message>
        <message>
            <source>%1 想发送 %2 个文件</source>
            <translation>%1 が %2 個のファイルを送ろうとしています</translation>
        </message>
        <message>
            <source>共 %1，将保存到“下载/Mavrole”。</source>
            <translation>合計 %1。「ダウンロード/Mavrole」に保存されます。</translation>
        </message>
        <message>
            <source>%1 复制了 %2 个文件</source>
            <translation>%1 が %2 個のファイルをコピーしました</translation>
        </message>
        <message>
            <source>共 %1，需要先下载到这台电脑才能粘贴。</source>
            <translation>合計 %1。貼り付けるには、先にこのコンピュータへダウンロードする必要があります。</translation>
        </message>
        <message>
            <source>共 %1，需要先下载到这台电脑才能粘贴。在设置中启用共享剪贴板后，可以直接粘贴。</source>
            <translation>合計 %1。貼り付けるには、先にこのコンピュータへダウンロードする必要があります。設定で共有クリップボードをオンにすると、直接貼り付けられます。</translation>
        </message>
        <message>
            <source>发送文件失败：%1</source>
            <translation>ファイルを送信できませんでした：%1</translation>
        </message>
        <message>
            <source>接收文件失败：%1</source>
            <translation>ファイルを受信できませんでした：%1</translation>
        </message>
        <message>
            <source>接收</source>
            <translation>受信</translation>
        </message>
        <message>
            <source>下载</source>
            <translation>ダウンロード</translation>
        </message>
        <message>
            <source>核心服务拒绝了这个输入事件。</source>
            <translation>コアがこの入力イベントを拒否しました。</translation>
        </message>
    </context>
    <context>
        <name>ManualAddress</name>
        <message>
            <source>请输入 IP 地址或设备名称</source>
            <translation>IP アドレスまたはデバイス名を入力してください</translation>
        </message>
        <message>
            <source>“%1”不是有效的地址：请输入 IP 地址或设备名称</source>
            <translation>「%1」は有効なアドレスではありません：IP アドレスまたはデバイス名を入力してください</translation>
        </message>
        <message>
            <source>这个地址已经添加过了</source>
            <translation>このアドレスはすでに追加されています</translation>
        </message>
        <message numerus="yes">
            <source>最多添加 %n 个地址</source>
            <translation>
                <numerusform>アドレスは最大 %n 個まで追加できます</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>PeerPlacement</name>
        <message>
            <source>屏幕左边缘</source>
            <translation>画面の左端</translation>
        </message>
        <message>
            <source>屏幕右边缘</source>
            <translation>画面の右端</translation>
        </message>
        <message>
            <source>屏幕上边缘</source>
            <translation>画面の上端</translation>
        </message>
        <message>
            <source>屏幕下边缘</source>
            <translation>画面の下端</translation>
        </message>
        <message>
            <source>相邻设备的边缘</source>
            <translation>隣のデバイスの端</translation>
        </message>
    </context>
    <context>
        <name>files::RemoteFiles</name>
        <message>
            <source>磁盘空间不足，无法复制对方的文件：需要 %1，可用 %2。</source>
            <translation>ディスクの空き容量が足りないため、相手のファイルをコピーできません：必要 %1、空き %2。</translation>
        </message>
    </context>
    <context>
        <name>system_services::TransferNotifications</name>
        <message>
            <source>已收到来自 %1 的文件</source>
            <translation>%1 からファイルを受信しました</translation>
        </message>
        <message>
            <source>%1 等 %2 项，已保存到“下载/Mavrole”</source>
            <translation>%1 ほか全 %2 項目を「ダウンロード/Mavrole」に保存しました</translation>
        </message>
        <message>
            <source>显示文件</source>
            <translation>ファイルを表示</translation>
        </message>
    </context>
    <context>
        <name>app::MainWindowBinding</name>
        <message>
            <source>鼠标只在本机移动</source>
            <translation>ポインタはこのコンピュータ上だけで動きます</translation>
        </message>
        <message>
            <source>鼠标正在 %1 上</source>
            <translation>ポインタは %1 にあります</translation>
        </message>
        <message>
            <source>等待其他设备连接</source>
            <translation>ほかのデバイスの接続を待っています</translation>
        </message>
        <message>
            <source>鼠标在本机，越过屏幕边缘即可切换</source>
            <translation>ポインタはこのコンピュータにあります。画面の端を越えると切り替わります</translation>
        </message>
        <message>
            <source>把设备拖到屏幕旁边即可切换</source>
            <translation>デバイスを画面の横にドラッグすると切り替えられます</translation>
        </message>
        <message>
            <source>对方</source>
            <translation>相手のデバイス</translation>
        </message>
    </context>
    <context>
        <name>views::AddDeviceSheet</name>
        <message>
            <source>添加设备</source>
            <translation>デバイスを追加</translation>
        </message>
        <message>
            <source>设备没出现在列表里？输入它的 IP 地址或设备名称。</source>
            <translation>デバイスが一覧に表示されない場合は、IP アドレスまたはデバイス名を入力してください。</translation>
        </message>
        <message>
            <source>IP 地址或设备名称</source>
            <translation>IP アドレスまたはデバイス名</translation>
        </message>
        <message>
            <source>例如 192.168.1.20 或 my-pc.local</source>
            <translation>例: 192.168.1.20 または my-pc.local</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>キャンセル</translation>
        </message>
        <message>
            <source>添加</source>
            <translation>追加</translation>
        </message>
        <message>
            <source>完成</source>
            <translation>完了</translation>
        </message>
    </context>
    <context>
        <name>views::AddressRow</name>
        <message>
            <source>移除这个地址</source>
            <translation>このアドレスを削除</translation>
        </message>
        <message>
            <source>正在查找…</source>
            <translation>検索中…</translation>
        </message>
        <message>
            <source>已找到 %1</source>
            <translation>%1 が見つかりました</translation>
        </message>
        <message>
            <source>没有响应：确认对方已打开 Mavrole，且防火墙允许 UDP 42420–42421</source>
            <translation>応答がありません：相手のデバイスで Mavrole が開いていて、ファイアウォールが UDP 42420–42421 を許可していることを確認してください</translation>
        </message>
        <message>
            <source>无法解析这个名称：%1</source>
            <translation>この名前を解決できません：%1</translation>
        </message>
    </context>
    <context>
        <name>views::DeviceRow</name>
        <message>
            <source>连接</source>
            <translation>接続</translation>
        </message>
        <message>
            <source>断开连接</source>
            <translation>切断</translation>
        </message>
        <message>
            <source>更多</source>
            <translation>その他</translation>
        </message>
        <message>
            <source>离线</source>
            <translation>オフライン</translation>
        </message>
        <message>
            <source>由对方发起的连接</source>
            <translation>相手のデバイスから開始された接続</translation>
        </message>
        <message>
            <source>指针与滚动…</source>
            <translation>ポインタとスクロール…</translation>
        </message>
        <message>
            <source>取消配对</source>
            <translation>ペアリングを解除</translation>
        </message>
        <message>
            <source>请在弹出的窗口中确认配对码</source>
            <translation>開いたウインドウでペアリングコードを確認してください</translation>
        </message>
        <message>
            <source>正在等待对方确认配对…</source>
            <translation>相手のデバイスがペアリングを確認するのを待っています…</translation>
        </message>
        <message>
            <source>正在连接…</source>
            <translation>接続中…</translation>
        </message>
    </context>
    <context>
        <name>views::MainWindow</name>
        <message>
            <source>Mavrole</source>
            <translation>Mavrole</translation>
        </message>
        <message>
            <source>设置…</source>
            <translation>設定…</translation>
        </message>
        <message>
            <source>按 Ctrl+Alt+Esc 可随时回到本机。连接已加密。</source>
            <translation>Ctrl+Alt+Esc を押すといつでもこのコンピュータに戻れます。接続は暗号化されています。</translation>
        </message>
        <message>
            <source>屏幕排列</source>
            <translation>画面の配置</translation>
        </message>
        <message>
            <source>拖动设备，按实际位置摆放</source>
            <translation>デバイスをドラッグして実際の位置に並べます</translation>
        </message>
        <message>
            <source>添加设备</source>
            <translation>デバイスを追加</translation>
        </message>
        <message>
            <source>正在发现设备</source>
            <translation>デバイスを探しています</translation>
        </message>
        <message>
            <source>请在另一台设备上启动 Mavrole，并保持在同一局域网；没有出现时可以点“添加设备”。如果开着防火墙，请允许 UDP 42420–42421。</source>
            <translation>もう一方のデバイスで Mavrole を起動し、同じローカルネットワークに接続してください。表示されない場合は「デバイスを追加」をクリックします。ファイアウォールが有効な場合は UDP 42420–42421 を許可してください。</translation>
        </message>
        <message>
            <source>键鼠共享</source>
            <translation>キーボードとマウスの共有</translation>
        </message>
        <message>
            <source>键鼠共享已暂停</source>
            <translation>キーボードとマウスの共有を一時停止中</translation>
        </message>
    </context>
    <context>
        <name>views::Notices</name>
        <message>
            <source>连接服务未能启动</source>
            <translation>接続サービスを開始できませんでした</translation>
        </message>
        <message>
            <source>请确认没有其他 Mavrole 正在运行，然后重试。</source>
            <translation>ほかの Mavrole が実行中でないことを確認してから、もう一度お試しください。</translation>
        </message>
        <message>
            <source>重试</source>
            <translation>再試行</translation>
        </message>
        <message>
            <source>关闭</source>
            <translation>閉じる</translation>
        </message>
        <message>
            <source>需要辅助功能权限</source>
            <translation>入力へのアクセスが必要です</translation>
        </message>
        <message>
            <source>授权后即可共享键鼠，并从屏幕边缘切换到其他设备。</source>
            <translation>許可すると、キーボードとマウスを共有し、画面の端からほかのデバイスに切り替えられます。</translation>
        </message>
        <message>
            <source>授权</source>
            <translation>許可</translation>
        </message>
        <message>
            <source>指针已锁定在当前屏幕</source>
            <translation>ポインタはこの画面にロックされています</translation>
        </message>
        <message>
            <source>解锁（Ctrl+Alt+L）</source>
            <translation>ロック解除（Ctrl+Alt+L）</translation>
        </message>
    </context>
    <context>
        <name>views::PeerInputView</name>
        <message>
            <source>反转滚动方向</source>
            <translation>スクロール方向を反転</translation>
        </message>
        <message>
            <source>指针速度</source>
            <translation>ポインタの速度</translation>
        </message>
        <message>
            <source>滚动速度</source>
            <translation>スクロールの速度</translation>
        </message>
        <message>
            <source>恢复默认</source>
            <translation>デフォルトに戻す</translation>
        </message>
        <message>
            <source>在 %1 上</source>
            <translation>%1 での設定</translation>
        </message>
    </context>
    <context>
        <name>views::PermissionGuide</name>
        <message>
            <source>欢迎使用 Mavrole</source>
            <translation>Mavrole へようこそ</translation>
        </message>
        <message>
            <source>开始前，请完成下面几项设置。</source>
            <translation>始める前に、以下の設定を済ませてください。</translation>
        </message>
        <message>
            <source>键鼠共享需要 X11 会话：请注销，在登录界面选择 X11（Xorg）会话后再登录。这里会自动更新。</source>
            <translation>キーボードとマウスの共有には X11 セッションが必要です。ログアウトし、ログイン画面で X11（Xorg）セッションを選んでから再度ログインしてください。このページは自動的に更新されます。</translation>
        </message>
        <message>
            <source>辅助功能</source>
            <translation>入力へのアクセス</translation>
        </message>
        <message>
            <source>用来共享键盘和鼠标，也让其他设备控制这台电脑。键入的内容不会被保存。</source>
            <translation>キーボードとマウスの共有と、ほかのデバイスからこのコンピュータを操作するために使います。入力した内容は保存されません。</translation>
        </message>
        <message>
            <source>共享匿名诊断数据</source>
            <translation>匿名の診断データを共有</translation>
        </message>
        <message>
            <source>帮助改进 Mavrole</source>
            <translation>Mavrole の改善に協力</translation>
        </message>
        <message>
            <source>匿名发送断线原因和连接质量统计，不含设备信息或输入内容。</source>
            <translation>切断の理由と接続品質の統計を匿名で送信します。デバイスの情報や入力内容は含まれません。</translation>
        </message>
        <message>
            <source>已允许</source>
            <translation>許可済み</translation>
        </message>
        <message>
            <source>未允许</source>
            <translation>未許可</translation>
        </message>
        <message>
            <source>开始使用</source>
            <translation>使い始める</translation>
        </message>
        <message>
            <source>稍后设置</source>
            <translation>あとで設定</translation>
        </message>
        <message>
            <source>这个版本没有设置诊断数据的接收地址，不会发送任何数据。</source>
            <translation>このビルドには診断データの送信先がありません。データは一切送信されません。</translation>
        </message>
</context>
    <context>
        <name>views::TransferCard</name>
        <message>
            <source>取消</source>
            <translation>キャンセル</translation>
        </message>
    </context>
    <context>
        <name>views::TransfersView</name>
        <message>
            <source>文件传输</source>
            <translation>ファイル転送</translation>
        </message>
        <message>
            <source>文件</source>
            <translation>ファイル</translation>
        </message>
        <message>
            <source>正在发送 %1 到 %2</source>
            <translation>%1 を %2 に送信中</translation>
        </message>
        <message>
            <source>正在发送 %1 等 %2 项到 %3</source>
            <translation>%1 など %2 項目を %3 に送信中</translation>
        </message>
        <message>
            <source>正在从 %1 接收 %2</source>
            <translation>%1 から %2 を受信中</translation>
        </message>
        <message>
            <source>正在从 %1 接收 %2 等 %3 项</source>
            <translation>%1 から %2 など %3 項目を受信中</translation>
        </message>
        <message>
            <source>已完成 · %1</source>
            <translation>完了 · %1</translation>
        </message>
    </context>
    <context>
        <name>PromptQueue</name>
        <message>
            <source>与 %1 配对</source>
            <translation>%1 とペアリング</translation>
        </message>
        <message>
            <source>请确认两台设备上显示的数字相同：

%1

数字一致时点“配对”，并在对方设备上也确认。</source>
            <translation>両方のデバイスに同じ数字が表示されていることを確認してください：

%1

数字が一致したら「ペアリング」をクリックし、相手のデバイスでも確認してください。</translation>
        </message>
        <message>
            <source>配对</source>
            <translation>ペアリング</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>キャンセル</translation>
        </message>
    </context>
    <context>
        <name>views::ArrangementView</name>
        <message>
            <source>屏幕排列</source>
            <translation>画面の配置</translation>
        </message>
        <message>
            <source>本机</source>
            <translation>このコンピュータ</translation>
        </message>
        <message>
            <source>鼠标在这里</source>
            <translation>ポインタはここ</translation>
        </message>
        <message>
            <source>已连接</source>
            <translation>接続済み</translation>
        </message>
        <message>
            <source>未连接</source>
            <translation>未接続</translation>
        </message>
        <message>
            <source>离线</source>
            <translation>オフライン</translation>
        </message>
        <message>
            <source>拖到屏幕旁边</source>
            <translation>画面の横にドラッグ</translation>
        </message>
        <message>
            <source>松开以取消放置</source>
            <translation>放すと配置を解除</translation>
        </message>
        <message>
            <source>拖到这里可取消放置</source>
            <translation>ここにドラッグすると配置を解除</translation>
        </message>
        <message>
            <source>按方向键可放到本机屏幕旁边</source>
            <translation>矢印キーでこのコンピュータの画面の横に置けます</translation>
        </message>
        <message>
            <source>方向键移动，Ctrl+方向键放到本机屏幕旁边，Delete 取消放置</source>
            <translation>矢印キーで移動、Ctrl+矢印キーでこのコンピュータの画面の横へ、Delete で配置を解除</translation>
        </message>
        <message>
            <source>%1；%2</source>
            <translation>%1。%2</translation>
        </message>
    </context>
    <context>
        <name>views::GeneralPage</name>
        <message>
            <source>登录时启动</source>
            <translation>ログイン時に起動</translation>
        </message>
        <message>
            <source>同步剪贴板与文件</source>
            <translation>クリップボードとファイルを同期</translation>
        </message>
        <message>
            <source>文字、图片（最大 8 MB）和文件。其他设备复制的文件在粘贴时才传输。</source>
            <translation>テキスト、画像（最大 8 MB）、ファイル。ほかのデバイスでコピーしたファイルは、ペーストしたときに転送されます。</translation>
        </message>
        <message>
            <source>共享剪贴板已关闭</source>
            <translation>共有クリップボードはオフです</translation>
        </message>
        <message>
            <source>打开后，就能直接粘贴其他设备复制的文件，不必先下载。</source>
            <translation>オンにすると、ほかのデバイスでコピーしたファイルを、先にダウンロードせずに直接ペーストできます。</translation>
        </message>
        <message>
            <source>打开</source>
            <translation>オンにする</translation>
        </message>
        <message>
            <source>安全</source>
            <translation>セキュリティ</translation>
        </message>
        <message>
            <source>仅允许已配对的设备</source>
            <translation>ペアリング済みのデバイスのみ許可</translation>
        </message>
        <message>
            <source>新设备需要两边核对六位配对码后才能连接。</source>
            <translation>新しいデバイスは、両方で 6 桁のペアリングコードを確認してから接続できます。</translation>
        </message>
        <message>
            <source>隐私</source>
            <translation>プライバシー</translation>
        </message>
        <message>
            <source>共享匿名诊断数据</source>
            <translation>匿名の診断データを共有</translation>
        </message>
        <message>
            <source>匿名发送断线原因和连接质量统计，不含设备信息或输入内容。</source>
            <translation>切断の理由と接続品質の統計を匿名で送信します。デバイスの情報や入力内容は含まれません。</translation>
        </message>
        <message>
            <source>外观</source>
            <translation>外観</translation>
        </message>
        <message>
            <source>跟随系统</source>
            <translation>システムに合わせる</translation>
        </message>
        <message>
            <source>浅色</source>
            <translation>ライト</translation>
        </message>
        <message>
            <source>深色</source>
            <translation>ダーク</translation>
        </message>
        <message>
            <source>语言</source>
            <translation>言語</translation>
        </message>
        <message>
            <source>更改语言后立即生效。</source>
            <translation>言語の変更はすぐに反映されます。</translation>
        </message>
        <message>
            <source>更新</source>
            <translation>アップデート</translation>
        </message>
        <message>
            <source>版本</source>
            <translation>バージョン</translation>
        </message>
        <message>
            <source>自动检查更新</source>
            <translation>アップデートを自動的に確認</translation>
        </message>
        <message>
            <source>有新版本时告诉你，并给出下载链接。</source>
            <translation>新しいバージョンが出たらお知らせし、ダウンロードのリンクを示します。</translation>
        </message>
        <message>
            <source>检查更新…</source>
            <translation>アップデートを確認…</translation>
        </message>
        <message>
            <source>打开下载页面</source>
            <translation>ダウンロードページを開く</translation>
        </message>
        <message>
            <source>有新版本 %1</source>
            <translation>新しいバージョン %1 があります</translation>
        </message>
        <message>
            <source>正在检查更新…</source>
            <translation>アップデートを確認しています…</translation>
        </message>
        <message>
            <source>Mavrole 已是最新版本。</source>
            <translation>Mavrole は最新バージョンです。</translation>
        </message>
        <message>
            <source>无法检查更新，请稍后再试。</source>
            <translation>アップデートを確認できませんでした。しばらくしてからもう一度お試しください。</translation>
        </message>
        <message>
            <source>这个版本没有设置诊断数据的接收地址，不会发送任何数据。</source>
            <translation>このビルドには診断データの送信先がありません。データは一切送信されません。</translation>
        </message>
        <message>
            <source>这个版本没有设置更新源，不会检查更新。</source>
            <translation>このビルドにはアップデートの配信元がありません。アップデートは確認しません。</translation>
        </message>
</context>
    <context>
        <name>views::KeyboardPage</name>
        <message>
            <source>Mac 习惯（推荐）</source>
            <translation>Mac の操作に合わせる（推奨）</translation>
        </message>
        <message>
            <source>保持键位</source>
            <translation>キーの位置を保つ</translation>
        </message>
        <message>
            <source>自定义</source>
            <translation>カスタム</translation>
        </message>
        <message>
            <source>无</source>
            <translation>なし</translation>
        </message>
        <message>
            <source>用快捷键切换设备</source>
            <translation>ショートカットでデバイスを切り替える</translation>
        </message>
        <message>
            <source>组合键加方向键，把鼠标移到那一侧的设备上。</source>
            <translation>組み合わせキーと矢印キーで、その方向にあるデバイスへマウスを移動します。</translation>
        </message>
        <message>
            <source>组合键</source>
            <translation>組み合わせキー</translation>
        </message>
        <message>
            <source>方向键</source>
            <translation>矢印キー</translation>
        </message>
        <message>
            <source>切换或锁定快捷键已被其他程序占用。请修改组合键或关闭冲突程序。</source>
            <translation>切り替えまたはロックのショートカットがほかのプログラムに使われています。組み合わせキーを変更するか、競合するプログラムを終了してください。</translation>
        </message>
        <message>
            <source>按 Ctrl+Alt+L 锁定或解锁当前屏幕；按 Ctrl+Alt+Esc 始终可以释放控制。</source>
            <translation>Ctrl+Alt+L で現在の画面をロックまたはロック解除します。Ctrl+Alt+Esc でいつでも操作を解放できます。</translation>
        </message>
        <message>
            <source>⌘C、⌘V 等按 Ctrl+C、Ctrl+V 执行，⌃ 对应 Super 键。</source>
            <translation>⌘C や ⌘V などは Ctrl+C、Ctrl+V として実行され、⌃ は Super キーになります。</translation>
        </message>
        <message>
            <source>按键保持原来的位置：⌘ 对应 Super 键，⌃ 对应 Ctrl。</source>
            <translation>キーの位置はそのままです：⌘ は Super キー、⌃ は Ctrl になります。</translation>
        </message>
        <message>
            <source>为 Mac 的每个修饰键选择它在这台电脑上对应的按键。</source>
            <translation>Mac の修飾キーごとに、このコンピュータでどのキーになるかを選びます。</translation>
        </message>
        <message>
            <source>Mac 控制这台电脑时的修饰键</source>
            <translation>Mac がこのコンピュータを操作するときの修飾キー</translation>
        </message>
    </context>
    <context>
        <name>views::LockPage</name>
        <message>
            <source>其他设备在使用时保持唤醒</source>
            <translation>ほかのデバイスの使用中はスリープしない</translation>
        </message>
        <message>
            <source>一起锁定</source>
            <translation>一緒にロック</translation>
        </message>
        <message>
            <source>任一设备锁定时，其他设备一起锁定。两端都需打开。</source>
            <translation>いずれかのデバイスがロックされると、ほかのデバイスも一緒にロックされます。両方でオンにする必要があります。</translation>
        </message>
    </context>
    <context>
        <name>views::PointerPage</name>
        <message>
            <source>边缘切换延迟</source>
            <translation>端での切り替えの遅延</translation>
        </message>
        <message>
            <source>无延迟</source>
            <translation>遅延なし</translation>
        </message>
        <message>
            <source>短（150 毫秒）</source>
            <translation>短い（150 ミリ秒）</translation>
        </message>
        <message>
            <source>中（300 毫秒）</source>
            <translation>中くらい（300 ミリ秒）</translation>
        </message>
        <message>
            <source>长（500 毫秒）</source>
            <translation>長い（500 ミリ秒）</translation>
        </message>
        <message>
            <source>保护屏幕角落</source>
            <translation>画面の隅を保護</translation>
        </message>
        <message>
            <source>靠近屏幕角落时不切换。</source>
            <translation>画面の隅の近くでは切り替えません。</translation>
        </message>
        <message>
            <source>全屏时暂停自动切换</source>
            <translation>フルスクリーンでは自動切り替えを一時停止</translation>
        </message>
        <message>
            <source>游戏、视频或演示全屏时不切换。</source>
            <translation>ゲーム、ビデオ、プレゼンテーションがフルスクリーンのときは切り替えません。</translation>
        </message>
        <message>
            <source>其他设备的指针离开后隐藏光标</source>
            <translation>ほかのデバイスのポインタが離れたらカーソルを隠す</translation>
        </message>
        <message>
            <source>移动这台电脑的鼠标或触控板后重新显示。</source>
            <translation>このコンピュータのマウスやタッチパッドを動かすと、また表示されます。</translation>
        </message>
    </context>
    <context>
        <name>views::SettingsWindow</name>
        <message>
            <source>Mavrole 设置</source>
            <translation>Mavrole の設定</translation>
        </message>
        <message>
            <source>通用</source>
            <translation>一般</translation>
        </message>
        <message>
            <source>键盘</source>
            <translation>キーボード</translation>
        </message>
        <message>
            <source>指针</source>
            <translation>ポインタ</translation>
        </message>
        <message>
            <source>锁屏</source>
            <translation>ロック画面</translation>
        </message>
    </context>
    <context>
        <name>views::TrayMenu</name>
        <message>
            <source>打开主窗口</source>
            <translation>メインウインドウを開く</translation>
        </message>
        <message>
            <source>共享键盘与鼠标</source>
            <translation>キーボードとマウスを共有</translation>
        </message>
        <message>
            <source>同步剪贴板与文件</source>
            <translation>クリップボードとファイルを同期</translation>
        </message>
        <message>
            <source>解锁当前屏幕（Ctrl+Alt+L）</source>
            <translation>この画面のロックを解除（Ctrl+Alt+L）</translation>
        </message>
        <message>
            <source>锁定当前屏幕（Ctrl+Alt+L）</source>
            <translation>ポインタをこの画面にロック（Ctrl+Alt+L）</translation>
        </message>
        <message>
            <source>未连接</source>
            <translation>未接続</translation>
        </message>
        <message>
            <source>已连接：%1</source>
            <translation>接続中：%1</translation>
        </message>
        <message>
            <source>释放控制</source>
            <translation>操作を戻す</translation>
        </message>
        <message>
            <source>自动切换：%1</source>
            <translation>自動切り替え：%1</translation>
        </message>
        <message>
            <source>请选择设备位置以启用自动切换</source>
            <translation>自動で切り替えるにはデバイスの位置を選んでください</translation>
        </message>
        <message>
            <source>断开：%1</source>
            <translation>切断：%1</translation>
        </message>
        <message>
            <source>设置…</source>
            <translation>設定…</translation>
        </message>
        <message>
            <source>检查更新…</source>
            <translation>アップデートを確認…</translation>
        </message>
        <message>
            <source>退出 Mavrole</source>
            <translation>Mavrole を終了</translation>
        </message>
    </context>
    <context>
        <name>ControlHud</name>
        <message>
            <source>正在控制 %1</source>
            <translation>%1 を操作中</translation>
        </message>
        <message>
            <source>按 Ctrl+Alt+Esc 随时释放输入</source>
            <translation>Ctrl+Alt+Esc でいつでも入力を解放できます</translation>
        </message>
        <message>
            <source>停止</source>
            <translation>停止</translation>
        </message>
    </context>
</TS>
